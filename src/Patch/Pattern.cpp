#include "Patch/Pattern.h"

#include <fmt/format.h>

#include <cstring>

namespace Patch
{
	std::string Pattern::text() const
	{
		std::string text;
		for (std::size_t i = 0; i < _size; ++i) {
			text += i == 0 ? "" : " ";
			text += _fixed[i] ? fmt::format("{:02X}", _bytes[i]) : std::string{ "??" };
		}
		return text;
	}

	// memchr finds the anchor byte at the speed of the memory; only where it stands is the
	// rest compared.
	Matches scan(const Pattern& a_pattern, std::span<const std::uint8_t> a_code) noexcept
	{
		Matches matches;
		if (a_code.size() < a_pattern.size()) {
			return matches;
		}
		const auto anchor = a_pattern.anchor();
		const auto anchor_byte = a_pattern.byte(anchor);
		// The anchor of a match lies at least anchor bytes in, and leaves room for the rest.
		const auto* at = a_code.data() + anchor;
		const auto* end = a_code.data() + (a_code.size() - a_pattern.size()) + anchor + 1;
		while (at < end) {
			const auto* hit = static_cast<const std::uint8_t*>(std::memchr(at, anchor_byte, static_cast<std::size_t>(end - at)));
			if (!hit) {
				break;
			}
			const auto start = static_cast<std::size_t>(hit - a_code.data()) - anchor;
			if (a_pattern.matches(a_code.subspan(start, a_pattern.size()))) {
				matches.first = matches.count == 0 ? start : matches.first;
				++matches.count;
			}
			at = hit + 1;
		}
		return matches;
	}
}
