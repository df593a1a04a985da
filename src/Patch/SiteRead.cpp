/*
 * Copies memory of the running process once the whole range proves readable; the range-checked and
 * the pointer read both go through read_bytes, so an empty result means failure in each.
 */
#include "SiteRead.h"

#include "Patch/Site.h"
#include "support/ReadableMemory.h"

namespace Patch
{
	std::vector<std::uint8_t> read_bytes(std::uint64_t a_address, std::size_t a_size)
	{
		if (!support::readable(a_address, a_size)) {
			return {};
		}
		const auto begin = reinterpret_cast<const std::uint8_t*>(a_address);
		return { begin, begin + a_size };
	}

	std::vector<std::uint8_t> read_bytes_in(const REL::ModuleSegment& a_range, std::uint64_t a_address, std::size_t a_size)
	{
		return a_range.holds(a_address, a_size) ? read_bytes(a_address, a_size) : std::vector<std::uint8_t>{};
	}

	std::optional<std::uint64_t> pointer_at(std::uint64_t a_address)
	{
		const auto bytes = read_bytes(a_address, pointer_length);
		// A readable null pointer comes back as 0, not as none.
		return bytes.empty() ? std::nullopt : std::optional{ pointer_value(bytes) };
	}
}
