#include "cmd/SettingsLookup.h"

#include <vector>

#include "platform/Platform.h"

namespace brenvik {

namespace {

// Keeps the reason of a failed read of a settings file.
class ReasonSink final : public ReportSink {
 public:
  void DebugLine(const std::string&) override {}
  void ErrorNotice(const std::string& text) override {
    // "Exception while reading from config file "PATH". Message: REASON": the reason alone, as
    // brenvik names the file itself.
    static constexpr std::string_view kMessage = "Message: ";
    const std::size_t at = text.rfind(kMessage);
    reason = at == std::string::npos ? text : text.substr(at + kMessage.size());
  }
  std::string reason;
};

}  // namespace

TSettingsLookup::TSettingsLookup(std::string config, std::string beside_program,
                                 PassedOver passed_over)
    : config_(std::move(config)),
      beside_program_(std::move(beside_program)),
      passed_over_(std::move(passed_over)) {}

TSettingsSource& TSettingsLookup::Read(const std::string& path) {
  auto& source = files_[path];
  if (!source) {
    source = std::make_unique<TSettingsSource>();
    source->path = path;
    ReasonSink sink;
    if (!LoadConfigFile(path, source->settings, sink)) {
      source->usable = false;
      source->error = sink.reason.empty() ? "There is no such file" : sink.reason;
    }
  }
  return *source;
}

TSettingsSource& TSettingsLookup::Fallback() {
  if (!beside_program_.empty() && platform::NameExists(beside_program_)) {
    return Read(beside_program_);
  }
  return defaults_;
}

TSettingsSource& TSettingsLookup::ForFile(const std::string& path) {
  if (!config_.empty()) return Read(config_);
  return ForDirectory(platform::ParentPath(platform::AbsolutePath(path)));
}

TSettingsSource& TSettingsLookup::ForDirectory(const std::string& dir) {
  if (!config_.empty()) return Read(config_);
  // Up from the directory until a settings file or a directory seen before; every directory on
  // the way gets the answer.
  std::vector<std::string> way;
  TSettingsSource* found = nullptr;
  for (std::string at = platform::AbsolutePath(dir); !at.empty(); at = platform::ParentPath(at)) {
    const auto known = directories_.find(at);
    if (known != directories_.end()) {
      found = known->second;
      break;
    }
    way.push_back(at);
    const std::string candidate = platform::JoinPath(at, kProjectSettingsName);
    if (!platform::NameExists(candidate)) continue;
    // Whatever stands there, a folder or a FIFO too, is not looked into when it is passed over.
    if (const platform::Status place = platform::CheckSettingsPlace(candidate); !place) {
      if (passed_over_) passed_over_(candidate, place.message());
      continue;
    }
    found = &Read(candidate);
    break;
  }
  if (found == nullptr) found = &Fallback();
  for (const std::string& at : way) directories_[at] = found;
  return *found;
}

}  // namespace brenvik
