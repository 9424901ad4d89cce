/*
 * Lists the Edit menu's six items once, in a function-local static built on first use, each with
 * title, key, modifier flags, action selector and a flag set only for cut.
 */
#include "orvane/shell/AppEditMenu.h"

#include "platform/KeyboardEvents.h"

namespace orvane {

const std::vector<AppEditMenu::ItemSpec>& AppEditMenu::itemSpecs() {
    using namespace platform::modifier_flag;
    static const std::vector<ItemSpec> specs = {
        {"Отменить", "z", command, "undo:", false},  {"Повторить", "z", command | shift, "redo:", false},
        {"Вырезать", "x", command, "cut:", true},    {"Копировать", "c", command, "copy:", false},
        {"Вставить", "v", command, "paste:", false}, {"Выбрать всё", "a", command, "selectAll:", false},
    };
    return specs;
}

} // namespace orvane
