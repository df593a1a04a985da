/*
 * Converts text in two platform calls: the first has no output buffer and returns the length
 * needed, the second fills a string of that length. Input lengths are passed explicitly, so views
 * need no terminator and none ends up in the result.
 */
#include "support/Text.h"

#include <windows.h>

#include <limits>

namespace support
{
	namespace
	{
		// The platform measures the text in signed 32-bit counts.
		bool fits_platform_count(std::size_t a_length) noexcept
		{
			// A larger size would change value in the cast to int, and -1 tells the platform to
			// look for a terminator.
			return a_length <= static_cast<std::size_t>(std::numeric_limits<int>::max());
		}
	}

	std::optional<std::wstring> decode_utf8(std::string_view a_text)
	{
		if (!fits_platform_count(a_text.size())) {
			return std::nullopt;
		}
		const auto in_length = static_cast<int>(a_text.size());
		// An input length of 0 makes this call fail, which is how empty text comes to have no
		// value.
		const auto out_length = ::MultiByteToWideChar(CP_UTF8, 0, a_text.data(), in_length, nullptr, 0);
		if (out_length == 0) {
			return std::nullopt;
		}
		std::wstring out(static_cast<std::size_t>(out_length), L'\0');
		if (::MultiByteToWideChar(CP_UTF8, 0, a_text.data(), in_length, out.data(), out_length) == 0) {
			return std::nullopt;
		}
		return out;
	}

	std::optional<std::string> encode_utf8(std::wstring_view a_text)
	{
		if (!fits_platform_count(a_text.size())) {
			return std::nullopt;
		}
		const auto in_length = static_cast<int>(a_text.size());
		const auto out_length = ::WideCharToMultiByte(CP_UTF8, 0, a_text.data(), in_length, nullptr, 0, nullptr, nullptr);
		if (out_length == 0) {
			return std::nullopt;
		}
		std::string out(static_cast<std::size_t>(out_length), '\0');
		if (::WideCharToMultiByte(CP_UTF8, 0, a_text.data(), in_length, out.data(), out_length, nullptr, nullptr) == 0) {
			return std::nullopt;
		}
		return out;
	}

	std::string path_text(const std::filesystem::path& a_path)
	{
		return encode_utf8(a_path.native()).value_or(std::string{});
	}
}
