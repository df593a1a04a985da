#pragma once

#include <optional>
#include <utility>

namespace versionlib
{
	// What a parser gives: a value, or its refusal. The value is read only through value(),
	// which throws std::bad_optional_access for a refusal: with no unchecked access, no
	// path can take a refusal for a value.
	template <class T>
	class Parsed
	{
	public:
		Parsed() = default;  // refused
		Parsed(T a_value) :
			_value(std::move(a_value))
		{}

		[[nodiscard]] bool     has_value() const noexcept { return _value.has_value(); }
		[[nodiscard]] explicit operator bool() const noexcept { return has_value(); }
		[[nodiscard]] const T& value() const { return _value.value(); }
		[[nodiscard]] T        value_or(T a_other) const { return _value.value_or(std::move(a_other)); }

	private:
		std::optional<T> _value;
	};
}
