#pragma once

#include <exception>
#include <string>
#include <utility>

namespace ts {

// The message of the exception the call throws, or "" when it throws none.
template <typename Call>
std::string ErrorText(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace ts
