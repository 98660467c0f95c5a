// core/fatal.h: FatalError, the failure that abandons the current call, and fatal() that throws it.
#pragma once

#include <stdexcept>
#include <string>

namespace zelto_core {

/// A failure that abandons the current call. The binding layer raises it as the library's
/// fatal-error exception (derived from BaseException); the message is shown as it stands.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fatal(const std::string& message);

}  // namespace zelto_core
