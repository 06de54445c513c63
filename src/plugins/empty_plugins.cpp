// Plug-ins whose commands arrive with later features; for now they know none.
#include "plugins/plugins.h"

namespace nw::plugins {
namespace {
class EmptyPlugin final : public Plugin {
 public:
  explicit EmptyPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  bool handle(AppHandle&, const CommandRequest&, Responder) override { return false; }

 private:
  std::string name_;
};
}  // namespace

std::unique_ptr<Plugin> makeHttpPlugin() { return std::make_unique<EmptyPlugin>("http"); }
}  // namespace nw::plugins
