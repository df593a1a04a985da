#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace support
{
	// UTF-8 <-> UTF-16 through the platform. No value for empty input or a platform failure;
	// malformed input is not rejected, the platform substitutes what it cannot convert.
	std::optional<std::wstring> decode_utf8(std::string_view a_text);
	std::optional<std::string>  encode_utf8(std::wstring_view a_text);

	// A path as a message shows it, in UTF-8; empty when the platform cannot convert it.
	std::string path_text(const std::filesystem::path& a_path);
}
