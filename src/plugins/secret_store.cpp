/*
 * Puts qtkeychain jobs behind SecretStore. Each call creates a job, and run pairs it with a
 * single-shot timer. Both answer through one shared callback, and a shared flag lets only the
 * first of them answer. Once a time limit passes, silent_ is set, and every later call answers
 * Unavailable at once without starting a job. shared_from_this in run requires the store to be
 * owned by a shared_ptr, as makeSystemSecretStore does.
 */
#include "plugins/secret_store.h"

#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace nw::plugins {
namespace {

class KeychainStore : public SecretStore, public std::enable_shared_from_this<KeychainStore> {
 public:
  KeychainStore(std::string service, std::chrono::milliseconds timeLimit)
      : service_(QString::fromStdString(service)), timeLimit_(timeLimit) {}

  void read(const std::string& key, Done done) override {
    run(new QKeychain::ReadPasswordJob(service_), key, std::move(done));
  }
  void write(const std::string& key, const std::string& value, Done done) override {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setTextData(QString::fromStdString(value));
    run(job, key, std::move(done));
  }
  void remove(const std::string& key, Done done) override {
    run(new QKeychain::DeletePasswordJob(service_), key, std::move(done));
  }

 private:
  void run(QKeychain::Job* job, const std::string& key, Done done) {
    if (silent_) {
      // The job was never started, so auto-delete would never free it.
      delete job;
      done({SecretAnswer::Status::Unavailable, {}, "the credential store stopped answering"});
      return;
    }
    job->setAutoDelete(true);
    job->setKey(QString::fromStdString(key));
    // Whichever comes first, the job's answer or the time limit, answers; the other is dropped.
    auto answered = std::make_shared<bool>(false);
    auto shared = std::make_shared<Done>(std::move(done));
    // The timer is a child of the job, so it is deleted when the auto-deleting job finishes and
    // can no longer fire afterwards.
    auto* timer = new QTimer(job);
    timer->setSingleShot(true);
    // The captured self keeps the store alive for as long as this timer's slot exists.
    QObject::connect(timer, &QTimer::timeout, [self = shared_from_this(), answered, shared] {
      if (*answered) return;
      *answered = true;
      self->silent_ = true;
      (*shared)({SecretAnswer::Status::Unavailable, {}, "the credential store did not answer in time"});
    });
    QObject::connect(job, &QKeychain::Job::finished, [answered, shared](QKeychain::Job* j) {
      if (*answered) return;
      *answered = true;
      SecretAnswer a;
      switch (j->error()) {
        case QKeychain::NoError:
          a.status = SecretAnswer::Status::Done;
          // Only a read job carries a value; write and remove answer Done with an empty value.
          if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j)) a.value = r->textData().toStdString();
          break;
        case QKeychain::EntryNotFound:
          a.status = SecretAnswer::Status::Missing;
          break;
        default:
          a.status = SecretAnswer::Status::Unavailable;
          a.error = j->errorString().toStdString();
      }
      (*shared)(std::move(a));
    });
    // The timer starts before the job, so the time limit covers the whole job.
    timer->start(timeLimit_);
    job->start();
  }

  QString service_;
  std::chrono::milliseconds timeLimit_;
  bool silent_ = false;
};

}  // namespace

std::shared_ptr<SecretStore> makeSystemSecretStore(std::string service, std::chrono::milliseconds timeLimit) {
  return std::make_shared<KeychainStore>(std::move(service), timeLimit);
}

}  // namespace nw::plugins
