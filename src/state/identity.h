#pragma once
// The application's identity, fixed when it is built.

namespace tv {

inline constexpr char APP_IDENTIFIER[] = "com.quillory.tessvane";
inline constexpr char APP_NAME[] = "Tessvane";
inline constexpr char APP_VERSION[] = "1.0.8";

}  // namespace tv
