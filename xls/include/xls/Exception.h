#pragma once
// The errors of the binary Office readers. Their text is UTF-16 and lives in whatAsWString(); what()
// is one fixed sentence for every instance, which is what a handler of std::exception logs.

#include <stdexcept>
#include <string>

namespace Excel {

class Exception : public std::runtime_error {
public:
    explicit Exception(std::u16string message)
        : std::runtime_error("Use whatAsWString() method."), message(std::move(message)) {}
    Exception(const Exception&) = default;
    ~Exception() override = default;

    const std::u16string& whatAsWString() const noexcept { return message; }

private:
    std::u16string message;
};

}  // namespace Excel

namespace CompoundFile {

class Exception : public std::runtime_error {
public:
    explicit Exception(std::u16string message)
        : std::runtime_error("Use whatAsWString() method."), message(std::move(message)) {}
    Exception(const Exception&) = default;
    ~Exception() override = default;

    const std::u16string& whatAsWString() const noexcept { return message; }

private:
    std::u16string message;
};

}  // namespace CompoundFile
