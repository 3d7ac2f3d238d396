#pragma once

#include <exception>
#include <string>
#include <utility>

namespace ts {

// The message of the Error the call throws, or "" when it throws none. An exception of another
// type passes through, so that a test also sees the type is the expected one.
template <typename Error = std::exception, typename Call>
std::string ErrorText(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace ts
