/*
 * Implements the script commands that edit and read the menu tree and the tray icon;
 * RegisterMenuCommands binds them to their slots. Each handler first evaluates its command's
 * arguments, then reads optional parameters through Number and Text. These leave the optional
 * empty for a parameter the script left out and return false only after the evaluator has reported
 * an error. Menu paths are normalised against the menu tree's top group, split by ParseMenuPath
 * and walked by FindMenuNode through FindChild, which matches a name together with a group bit
 * folded into its hash. Nodes carry a windows::MenuItem that MenuItemCommand creates when missing;
 * PopupMenu and TrayIcon rebuild a menu set from a node, closing that set's open view first.
 */
#include "commands/menu_commands.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "commands/window_commands.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "graphics/layer.hpp"
#include "platform/cp932.hpp"
#include "script/arguments.hpp"
#include "script/assignment.hpp"
#include "script/command_table.hpp"
#include "script/variables.hpp"
#include "windows/menus.hpp"
#include "windows/window_service.hpp"

namespace kesto::commands {
namespace {

namespace p = formats::parameter;

// The slot of one parameter among the evaluated arguments; the handlers treat null as a parameter
// the script did not give.
const script::ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return script::FindArgument(engine.vm.arguments, parameter);
}

// True once the evaluator has shown an error message; from then on every handler here stops and
// returns -1.
bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// Clears value first so a reused optional never keeps an earlier parameter's number, as in
// MenuItemCommand, which reads four parameters through one optional. An absent parameter gives
// true with value empty.
bool Number(engine::Engine& engine, int parameter, std::optional<int64_t>& value)
{
    value.reset();
    if (const auto* argument = Argument(engine, parameter)) {
        value = script::ArgumentInteger(engine.vm, *argument);
        return !Reported(engine);
    }
    return true;
}

// Same contract as Number for a text parameter, read with the argument's own evaluator kind.
bool Text(engine::Engine& engine, int parameter, std::optional<std::string>& value)
{
    value.reset();
    if (const auto* argument = Argument(engine, parameter)) {
        value = std::string(script::ArgumentText(engine.vm, *argument, argument->evaluatorKind));
        return !Reported(engine);
    }
    return true;
}

// A normalised menu path split into its components, and whether it names a group.
struct MenuPath {
    // Non-empty parts from the top down; empty pieces such as the one in "a//b" are dropped.
    std::vector<std::string> components;
    // Set when NormalizePath classed the path as a group; it decides whether the last component is
    // looked up as a group.
    bool group = false;
};

// False after a report of the path's normalisation.
bool ParseMenuPath(engine::Engine& engine, std::string_view name, MenuPath& parsed)
{
    std::string path;
    const base::PathResult kind
        = base::NormalizePath(engine.report, path, name, engine.trees.menus.TopGroupName(), false);
    if (kind == base::PathResult::Error) {
        return false;
    }
    parsed.group = kind == base::PathResult::Group;
    size_t start = 0;
    // Splits on '/', e.g. "a/b/c" gives a, b and c; the loop ends on the last slash-free piece,
    // and an empty normalised path leaves components empty.
    while (start <= path.size() && !path.empty()) {
        const size_t slash = path.find('/', start);
        const std::string component
            = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!component.empty()) {
            parsed.components.push_back(component);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

// Linear scan of the parent's children. A group's hash carries kGroupHashBit, so a leaf and a
// group of the same name never match each other, and the hash test skips the string compare for
// most children.
base::ObjectNode* FindChild(const base::ObjectNode* parent, std::string_view name, bool group)
{
    const uint32_t hash = base::NodeHash(name) | (group ? base::kGroupHashBit : 0);
    for (base::ObjectNode* child = parent->firstChild; child != nullptr; child = child->next) {
        if (child->hash == hash && child->name == name) {
            return child;
        }
    }
    return nullptr;
}

// The node the path names, without a message when it or a group on the way is missing.
base::ObjectNode* FindMenuNode(engine::Engine& engine, const MenuPath& path)
{
    // Every component but the last is looked up as a group; the last one is looked up as a group
    // only when the path itself names a group.
    base::ObjectNode* node = engine.trees.menus.Root();
    for (size_t i = 0; node != nullptr && i < path.components.size(); ++i) {
        const bool last = i + 1 == path.components.size();
        node = FindChild(node, path.components[i], !last || path.group);
        if (node == nullptr && last && !path.group) {
            // A plain name also finds a group item of that name.
            return nullptr;
        }
    }
    // An empty path names no node, although node would still be the root here.
    return path.components.empty() ? nullptr : node;
}

// Writes the empty value that suits the destination: empty text for a text variable, 0 for any
// other type, including an undeclared variable.
void StoreCleared(engine::Engine& engine, const script::VariableElement& destination)
{
    const auto* variable = script::FindVariable(engine.vm.variables, destination.number);
    if (variable != nullptr && variable->type == script::kTypeText) {
        script::StoreText(engine.vm, destination.number, destination.element, {});
    } else {
        script::StoreNumber(engine.vm, destination.number, destination.element, 0);
    }
}

// Creates or updates the item at a menu path. A missing item needs both text and an order key,
// else an error is reported; missing parent groups are created with order key 1 and their own name
// as text. For an existing item a given order moves it among its siblings. Text, visibility,
// enabled, checked and command id are then applied only for the parameters given.
int MenuItemCommand(engine::Engine& engine)
{
    constexpr int kSlot = formats::slot::kMenuItem;
    if (script::EvaluateArguments(engine.vm, kSlot) != 0) {
        return -1;
    }
    std::optional<std::string> name;
    std::optional<std::string> text;
    if (!Text(engine, p::kMenuItemMenuPath, name) || !Text(engine, p::kMenuItemText, text)) {
        return -1;
    }
    MenuPath path;
    if (!ParseMenuPath(engine, name.value_or(""), path)) {
        return -1;
    }
    // A path that normalises to nothing is accepted and changes nothing.
    if (path.components.empty()) {
        return 0;
    }
    base::ObjectNode* node = FindMenuNode(engine, path);
    // The order is evaluated before any node is created, so an evaluation error leaves the tree as
    // it was.
    const auto* orderArgument = Argument(engine, p::kMenuItemOrder);
    int64_t orderValue = 0;
    if (orderArgument != nullptr) {
        orderValue = script::ArgumentInteger(engine.vm, *orderArgument);
        if (Reported(engine)) {
            return -1;
        }
    }
    auto& menus = engine.windowing.menus;
    if (node == nullptr) {
        if (!text) {
            base::ReportScriptError(engine.report, base::kMenuItemNeedsText, 1,
                { script::CommandName(engine.vm.scripts, kSlot), name.value_or("") });
            return -1;
        }
        if (orderArgument == nullptr) {
            base::ReportScriptError(
                engine.report, base::kOrderKeyRequired, 1, { script::CommandName(engine.vm.scripts, kSlot) });
            return -1;
        }
        // The parent groups are made when missing.
        base::ObjectNode* parent = engine.trees.menus.Root();
        for (size_t i = 0; i + 1 < path.components.size(); ++i) {
            base::ObjectNode* group = FindChild(parent, path.components[i], true);
            if (group == nullptr) {
                group = base::CreateChild(
                    engine.report, engine.trees.menus, parent, path.components[i], true, 1);
                if (group == nullptr) {
                    return -1;
                }
                menus.NewItem(group)->text = path.components[i];
            }
            parent = group;
        }
        // The new key is the argument's operator applied to a start of 0, floored at 1; e.g. a
        // result of -5 gives key 1.
        const int64_t key
            = std::max<int64_t>(1, script::ApplyArgumentOperator(orderArgument->attribute, 0, orderValue));
        node = base::CreateChild(
            engine.report, engine.trees.menus, parent, path.components.back(), path.group, key);
        if (node == nullptr) {
            return -1;
        }
        menus.NewItem(node);
    } else if (orderArgument != nullptr) {
        // The operator combines the current key with the value; only attribute 2 is floored at 1,
        // so other attributes can leave a key below 1.
        int64_t key = script::ApplyArgumentOperator(orderArgument->attribute, node->orderKey, orderValue);
        if (orderArgument->attribute == 2) {
            key = std::max<int64_t>(1, key);
        }
        // The node is unlinked and reinserted under the same parent with the new key only when the
        // key really changes.
        if (key != node->orderKey) {
            base::ObjectNode* parent = base::UnlinkChild(node);
            base::InsertChild(parent, node, key);
        }
    }
    // A node found in the tree may have no item record, so one is made before any field is set.
    windows::MenuItem* item = windows::MenuItemOf(node);
    if (item == nullptr) {
        item = menus.NewItem(node);
    }
    if (text) {
        // Text beyond kMenuTextCapacity bytes is cut off.
        item->text = text->substr(0, windows::kMenuTextCapacity);
    }
    std::optional<int64_t> value;
    if (!Number(engine, p::kMenuItemVisible, value)) {
        return -1;
    }
    if (value) {
        // Visible and checked keep only the low 8 bits of the given number, and enabled the low 16
        // bits.
        item->visible = static_cast<uint8_t>(*value);
    }
    if (!Number(engine, p::kMenuItemEnabled, value)) {
        return -1;
    }
    if (value) {
        item->enabled = static_cast<int16_t>(*value);
    }
    if (!Number(engine, p::kMenuItemChecked, value)) {
        return -1;
    }
    if (value) {
        item->checked = static_cast<uint8_t>(*value);
    }
    if (!Number(engine, p::kMenuItemCommandId, value)) {
        return -1;
    }
    if (value) {
        // The id is cut to 32 bits and sign-extended, so 4294967295 is stored as -1.
        item->commandId = static_cast<int64_t>(static_cast<int32_t>(*value));
    }
    return 0;
}

// The node a pop-up or tray menu path names: 100230 for a missing group, nothing for a
// missing node.
bool FindMenuForPopup(engine::Engine& engine, std::string_view name, const base::ObjectNode*& node)
{
    // Success is judged by whether FindByPath added to the report history: a missing node with no
    // report gives true with node null, while a reported missing group gives false.
    node = nullptr;
    std::string path;
    const base::PathResult kind
        = base::NormalizePath(engine.report, path, name, engine.trees.menus.TopGroupName(), false);
    if (kind == base::PathResult::Error) {
        return false;
    }
    const size_t before = engine.report.history.size();
    if (!path.empty()) {
        node = base::FindByPath(engine.report, engine.trees.menus.Root(), path, base::NodeKind::Either);
    }
    return engine.report.history.size() == before;
}

// Opens the pop-up only when show is exactly 1 and the path names a node. The pop-up set is
// rebuilt from that node and placed at the first mouse position, relative to the display margins.
// A failed build opens nothing and still returns 0.
int PopupMenu(engine::Engine& engine)
{
    constexpr int kSlot = formats::slot::kPopupMenu;
    if (script::EvaluateArguments(engine.vm, kSlot) != 0) {
        return -1;
    }
    std::optional<std::string> name;
    std::optional<int64_t> show;
    if (!Text(engine, p::kPopupMenuMenuPath, name) || !Number(engine, p::kPopupMenuShow, show)) {
        return -1;
    }
    const base::ObjectNode* node = nullptr;
    if (!FindMenuForPopup(engine, name.value_or(""), node)) {
        return -1;
    }
    if (node == nullptr || show != 1) {
        return 0;
    }
    auto& windowing = engine.windowing;
    // A pop-up still open from the old set closes before the set is built again.
    if (windowing.view.set == windows::kPopupSet) {
        windows::CloseMenus(windowing.view);
    }
    if (!windows::BuildWrappedMenuSet(windowing.menus.sets[windows::kPopupSet], node)) {
        return 0;
    }
    windowing.popup.set = windows::kPopupSet;
    // E.g. a mouse x of 150 with marginLeft 20 places the pop-up at x 130.
    windowing.popup.x = windowing.mouseClientX[0] - windowing.display.marginLeft;
    windowing.popup.y = windowing.mouseClientY[0] - windowing.display.marginTop;
    return 0;
}

int MenuRemove(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, formats::slot::kMenuRemove) != 0) {
        return -1;
    }
    std::optional<std::string> name;
    if (!Text(engine, p::kMenuRemoveMenuPath, name)) {
        return -1;
    }
    MenuPath path;
    if (!ParseMenuPath(engine, name.value_or(""), path)) {
        return -1;
    }
    // The top group stays; a missing node is no error.
    if (path.components.size() < 2) {
        return 0;
    }
    base::ObjectNode* node = FindMenuNode(engine, path);
    if (node != nullptr) {
        // RemoveMenuNode receives both the item list and the tree, so the item records and the
        // nodes are removed together.
        windows::RemoveMenuNode(engine.windowing.menus, engine.trees.menus, node);
    }
    return 0;
}

// Stores one property of the item at the path into the result variable. Selectors are tried in the
// fixed order of kSelectors and only the first one given is answered. A missing item stores the
// cleared value. The exists selector on a text variable is an error; the text selector stores only
// into a text variable, and the numeric ones store numbers whatever the variable type.
int MenuQuery(engine::Engine& engine)
{
    constexpr int kSlot = formats::slot::kMenuQuery;
    if (script::EvaluateArguments(engine.vm, kSlot) != 0) {
        return -1;
    }
    script::VariableElement destination;
    if (const auto* result = Argument(engine, p::kMenuQueryResult);
        result && script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    std::optional<std::string> name;
    if (!Text(engine, p::kMenuQueryMenuPath, name)) {
        return -1;
    }
    MenuPath path;
    if (!ParseMenuPath(engine, name.value_or(""), path)) {
        return -1;
    }
    // Without a result variable only the argument and path errors above can occur.
    if (!destination.named) {
        return 0;
    }
    const base::ObjectNode* node = FindMenuNode(engine, path);
    const windows::MenuItem* item = windows::MenuItemOf(node);
    if (item == nullptr) {
        StoreCleared(engine, destination);
        return 0;
    }
    const auto* variable = script::FindVariable(engine.vm.variables, destination.number);
    const bool textVariable = variable != nullptr && variable->type == script::kTypeText;
    // The order of this list decides which selector wins when a script gives several.
    static constexpr int kSelectors[] = { p::kMenuQueryExists, p::kMenuQueryVisible, p::kMenuQueryEnabled,
        p::kMenuQueryOrder, p::kMenuQueryChecked, p::kMenuQueryCommandId, p::kMenuQueryText };
    auto store = [&](int64_t value) {
        return script::StoreNumber(engine.vm, destination.number, destination.element, value) != 0 ? -1 : 0;
    };
    for (int selector : kSelectors) {
        if (Argument(engine, selector) == nullptr) {
            continue;
        }
        switch (selector) {
        case p::kMenuQueryExists:
            if (textVariable) {
                base::ReportScriptError(engine.report, base::kWrongVariableType, 1);
                return -1;
            }
            return store(1);
        case p::kMenuQueryVisible:
            return store(item->visible);
        case p::kMenuQueryEnabled:
            return store(item->enabled);
        case p::kMenuQueryOrder:
            return store(node->orderKey);
        case p::kMenuQueryChecked:
            return store(item->checked);
        case p::kMenuQueryCommandId:
            return store(item->commandId);
        default:
            if (textVariable) {
                return script::StoreText(engine.vm, destination.number, destination.element, item->text) != 0
                    ? -1
                    : 0;
            }
            return 0;
        }
    }
    return 0;
}

// Applies the parameters in the order layer, tooltip, show, menu. A layer path that finds no layer
// returns 0 at once, so tooltip, show and menu are then ignored as well.
int TrayIcon(engine::Engine& engine)
{
    constexpr int kSlot = formats::slot::kTrayIcon;
    if (script::EvaluateArguments(engine.vm, kSlot) != 0) {
        return -1;
    }
    auto& tray = engine.windowing.tray;
    std::optional<std::string> layerPath;
    std::optional<std::string> tooltip;
    std::optional<int64_t> show;
    std::optional<std::string> menuPath;
    if (!Text(engine, p::kTrayIconIconLayer, layerPath) || !Text(engine, p::kTrayIconTooltip, tooltip)
        || !Number(engine, p::kTrayIconShow, show) || !Text(engine, p::kTrayIconMenuPath, menuPath)) {
        return -1;
    }
    // 2: the icon's layer; a missing layer changes nothing.
    if (layerPath) {
        std::string path;
        const base::PathResult kind = base::NormalizePath(
            engine.report, path, *layerPath, engine.layers.Tree().TopGroupName(), false);
        if (kind == base::PathResult::Error) {
            return -1;
        }
        const base::ObjectNode* node = path.empty()
            ? nullptr
            : base::FindByPath(engine.report, engine.layers.Root(), path,
                kind == base::PathResult::Group ? base::NodeKind::Group : base::NodeKind::Leaf);
        const graphics::LayerRecord* layer = graphics::LayerOf(node);
        if (layer == nullptr) {
            return 0;
        }
        // Only a 16 by 16 layer becomes the custom icon; any other size shows a message with the
        // required size and turns the custom icon off, but the command goes on.
        if (layer->Width() != 16 || layer->Height() != 16) {
            base::ShowSystemMessage(&engine.backend, "",
                platform::Utf8ToCp932("ICON ERR.\r\nレイヤサイズが %dx%d ではありません。"), { 16, 16 });
            tray.customIcon = false;
        } else {
            tray.customIcon = true;
        }
    }
    // 1: the tooltip.
    if (tooltip) {
        // Tooltips are cut to 127 bytes.
        tray.tooltip = tooltip->substr(0, 127);
    }
    // 0: shown or removed.
    if (show) {
        // Any value other than 1 removes the icon, and removing also drops the custom icon. A
        // shown icon without tray support is reported but stays marked as shown.
        tray.shown = *show == 1;
        if (tray.shown && !engine.backend.Shell().TrayAvailable()) {
            windows::ReportTrayUnavailable(
                { engine.windows, engine.windowing, engine.backend, engine.report });
        }
        if (!tray.shown) {
            tray.customIcon = false;
        }
    }
    // 3: the tray's menu.
    if (menuPath) {
        const base::ObjectNode* node = nullptr;
        if (!FindMenuForPopup(engine, *menuPath, node)) {
            return -1;
        }
        if (node != nullptr) {
            // The tray set's open view closes before that set is rebuilt from the new node.
            if (engine.windowing.view.set == windows::kTraySet) {
                windows::CloseMenus(engine.windowing.view);
            }
            windows::BuildWrappedMenuSet(engine.windowing.menus.sets[windows::kTraySet], node);
        }
    }
    return 0;
}

} // namespace

// Binds each handler to its command slot; each handler reads its parameters by that slot's
// parameter numbers.
void RegisterMenuCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, formats::slot::kMenuItem, MenuItemCommand);
    script::RegisterCommandHandler(scripts, formats::slot::kPopupMenu, PopupMenu);
    script::RegisterCommandHandler(scripts, formats::slot::kMenuRemove, MenuRemove);
    script::RegisterCommandHandler(scripts, formats::slot::kMenuQuery, MenuQuery);
    script::RegisterCommandHandler(scripts, formats::slot::kTrayIcon, TrayIcon);
}

} // namespace kesto::commands
