// Tray menu items and menus: checked here once, shown by each shell's tray.
#include "shell/shell.h"

namespace tv::shell {

Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                std::string accelerator) {
  if (id.empty()) return error("a menu item needs an id");
  return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<Menu> make_menu(std::vector<MenuItem> items) {
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = i + 1; j < items.size(); ++j)
      if (items[i].id == items[j].id) return error("duplicate menu item id `" + items[i].id + "`");
  return Menu{std::move(items)};
}

}  // namespace tv::shell
