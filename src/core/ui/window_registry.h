// Where the subsystems hang their windows: a menu item id and what opening it does. The main
// window implements it; a subsystem's windows never need to know the main window itself.
#ifndef DUVO_CORE_UI_WINDOW_REGISTRY_H_
#define DUVO_CORE_UI_WINDOW_REGISTRY_H_

#include <QWidget>
#include <functional>
#include <string>

namespace duvo::ui {

class WindowRegistry {
 public:
  virtual ~WindowRegistry() = default;
  // Registers the window an item opens (items without one stay hidden).
  virtual void Register(const std::string& id, std::function<void()> open) = 0;
  // The parent of the windows opened from the menu.
  virtual QWidget* host() = 0;
};

// What opening a dialog window from the menu does: the window on the host, modal, until closed.
template <typename Window, typename Context, typename... Args>
std::function<void()> Opener(WindowRegistry* registry, Context* context, Args... args) {
  return [registry, context, args...] {
    Window window(*context, args..., registry->host());
    window.exec();
  };
}

}  // namespace duvo::ui

#endif  // DUVO_CORE_UI_WINDOW_REGISTRY_H_
