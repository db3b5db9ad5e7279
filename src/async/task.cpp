/*
 * Errors of detached tasks go to one process-wide reporter, guarded by a mutex, with standard
 * error as the fallback when none is set or the reporter itself throws.
 */
#include "async/task.h"

#include <cstdio>
#include <string>

namespace tolvanic {

namespace {

std::mutex reporterMutex;
DetachedErrorReporter currentReporter;

void reportToStandardError(std::string_view label, std::exception_ptr error) {
  std::string description;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    description = e.what();
  } catch (...) {
    description = "an exception of unknown type";
  }
  // A string_view need not end in a null character, so the length is passed as the precision.
  std::fprintf(stderr, "detached task \"%.*s\" failed: %s\n", static_cast<int>(label.size()), label.data(),
               description.c_str());
}

}  // namespace

DetachedErrorReporter setDetachedErrorReporter(DetachedErrorReporter reporter) {
  std::lock_guard lock(reporterMutex);
  return std::exchange(currentReporter, std::move(reporter));
}

void reportDetachedError(std::string_view label, std::exception_ptr error) noexcept {
  if (!error) return;
  try {
    // Rethrowing is how the type held by an exception_ptr is tested.
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return;
  } catch (...) {
  }
  DetachedErrorReporter reporter;
  {
    std::lock_guard lock(reporterMutex);
    // The copy lets the reporter run without the lock, so it may itself call
    // setDetachedErrorReporter() without deadlock.
    reporter = currentReporter;
  }
  try {
    if (reporter) {
      reporter(label, error);
    } else {
      reportToStandardError(label, error);
    }
  } catch (...) {
    reportToStandardError(label, error);
  }
}

}  // namespace tolvanic
