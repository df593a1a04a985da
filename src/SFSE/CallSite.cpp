// The classification of a call site, platform-neutral; the look-ups into the running
// process are in LiveCallSite.cpp.
#include "SFSE/CallSite.h"

#include <fmt/format.h>

#include <cstring>

namespace SFSE
{
	namespace
	{
		constexpr std::string_view unreadable_byte = "??";

		// The displacement follows the opcode byte and counts from the end of the instruction, so
		// the target is the site plus the call's length plus the displacement.
		std::uint64_t call_target(std::uint64_t a_site, const CallSiteBytes& a_bytes) noexcept
		{
			std::int32_t displacement = 0;
			// Copied bytewise because the four bytes start at an odd offset, where an aligned
			// 32-bit read is not guaranteed.
			std::memcpy(&displacement, a_bytes.data() + 1, sizeof(displacement));
			// Sign-extended before the unsigned sum, so a displacement of -16 wraps round to 16
			// bytes before the instruction's end.
			return a_site + call_site_length + static_cast<std::uint64_t>(static_cast<std::int64_t>(displacement));
		}
	}

	CallSite classify_call_site(std::uint64_t a_site, const std::optional<CallSiteBytes>& a_bytes, std::uint8_t a_opcode,
		const REL::ModuleSegment& a_code, std::uint64_t a_own_stub) noexcept
	{
		// The bytes are tested for presence before front() reads them. They are passed on even
		// here, so the caller can still show what was found.
		if (!a_code.holds(a_site, call_site_length) || !a_bytes || a_bytes->front() != a_opcode) {
			return { CallSiteKind::not_a_call, a_bytes, 0 };
		}
		const auto target = call_target(a_site, *a_bytes);
		// A stub address of 0 means there is none to match. This test precedes the segment test,
		// so the stub is recognised wherever it lies.
		if (a_own_stub != 0 && target == a_own_stub) {
			return { CallSiteKind::own_stub, a_bytes, target };
		}
		return { a_code.holds(target) ? CallSiteKind::game_call : CallSiteKind::foreign_call, a_bytes, target };
	}

	// Without bytes, each position still gets its placeholder, so the text keeps the same width
	// either way.
	std::string call_site_text(const std::optional<CallSiteBytes>& a_bytes)
	{
		std::string text;
		for (std::size_t i = 0; i < call_site_length; ++i) {
			text += i == 0 ? "" : " ";
			text += a_bytes ? fmt::format("{:02X}", (*a_bytes)[i]) : std::string{ unreadable_byte };
		}
		return text;
	}
}
