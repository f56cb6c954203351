#pragma once

#include <string>
#include <utility>
#include <variant>

#include <Uefi.h>

namespace Emulator {

// A failure the host side can act on: the status firmware would see, and a sentence for people.
struct Error {
    EFI_STATUS Status { EFI_UNSUPPORTED };
    std::string Message;
};

template<typename T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value)
        : m_value(std::move(value))
    {
    }
    ErrorOr(Error error)
        : m_value(std::move(error))
    {
    }

    [[nodiscard]] bool IsError() const { return std::holds_alternative<Error>(m_value); }
    [[nodiscard]] T& Value() { return std::get<T>(m_value); }
    [[nodiscard]] T const& Value() const { return std::get<T>(m_value); }
    [[nodiscard]] T ReleaseValue() { return std::move(std::get<T>(m_value)); }
    [[nodiscard]] Error const& GetError() const { return std::get<Error>(m_value); }

private:
    std::variant<T, Error> m_value;
};

template<>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error)
        : m_error(std::move(error))
        , m_isError(true)
    {
    }

    [[nodiscard]] bool IsError() const { return m_isError; }
    [[nodiscard]] Error const& GetError() const { return m_error; }

private:
    Error m_error;
    bool m_isError { false };
};

namespace Detail {

template<typename T>
T ReleaseTried(ErrorOr<T>& result)
{
    return result.ReleaseValue();
}

inline void ReleaseTried(ErrorOr<void>&)
{
}

}

}

// The value of an ErrorOr expression; its error instead returns from the function around
// it, so that a run of steps that can each fail reads as the steps alone.
#define TRY(expression) \
    ({ \
        auto&& tryResult_ = (expression); \
        if (tryResult_.IsError()) \
            return tryResult_.GetError(); \
        ::Emulator::Detail::ReleaseTried(tryResult_); \
    })
