// Outside pages opened from the support card (through the native open_url).
export const PRO_URL = "https://quillory.com/pro/";
export const TIP_URL = "https://www.buymeacoffee.com/quillory";
