// Runs test code on a thread with the 4 MiB stack of the program's worker jobs, where a fault that
// grows the stack with its input shows as a crash.
#pragma once

#include <pthread.h>

#include <exception>
#include <functional>
#include <string>

// Runs `body` there; the message of the exception it raised, "" when it raised none.
inline std::string WorkerStackOutcome(const std::function<void()>& body) {
  struct TCall {
    const std::function<void()>* Body;
    std::string Outcome;
  } call{&body, {}};
  auto trampoline = [](void* arg) -> void* {
    auto* c = static_cast<TCall*>(arg);
    try {
      (*c->Body)();
    } catch (const std::exception& e) {
      c->Outcome = e.what();
    } catch (...) {
      c->Outcome = "unknown exception";
    }
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 4u << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, trampoline, &call) != 0) call.Outcome = "no thread";
  else pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return call.Outcome;
}
