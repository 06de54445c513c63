// Secrets kept by the system's credential store (the Secret Service, KWallet and the like,
// through qtkeychain). Every call answers once, on the thread that made it (the main thread).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace nw::plugins {

struct SecretAnswer {
  enum class Status {
    Done,         // read: the value is in `value`; write and remove: it happened
    Missing,      // nothing stored under the key
    Unavailable,  // no credential store answered; `error` says why
  };
  Status status = Status::Unavailable;
  std::string value;
  std::string error;
};

class SecretStore {
 public:
  using Done = std::function<void(SecretAnswer)>;
  virtual ~SecretStore() = default;
  virtual void read(const std::string& key, Done done) = 0;
  virtual void write(const std::string& key, const std::string& value, Done done) = 0;
  virtual void remove(const std::string& key, Done done) = 0;
};

// The system's store, entries filed under `service`. A store that does not answer within
// `timeLimit` counts as unavailable, and is not asked again for the rest of the run.
std::shared_ptr<SecretStore> makeSystemSecretStore(std::string service, std::chrono::milliseconds timeLimit);

}  // namespace nw::plugins
