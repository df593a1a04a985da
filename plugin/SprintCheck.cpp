#include "SprintCheck.h"

#include <Moravelquintarde/REL/ID.h>
#include <Moravelquintarde/REL/Module.h>
#include <Moravelquintarde/support/Fatal.h>

#include "GameAddresses.h"

namespace
{
	// A global outside the image means an address library for another game.
	std::uintptr_t resolve_player_pointer()
	{
		const auto  address = REL::AddressId{ player_pointer.id }.address();
		const auto& game = REL::game_module();
		if (!game.image_holds(address, player_pointer.size)) {
			support::raise(
				"Unexpected address for the player pointer, offset 0x{:X}: outside the game's image\nThis means this script extender plugin is incompatible with this version of the game, and thus does not support it.",
				address - game.base());
		}
		return address;
	}

	// Resolved on the first release and kept: the game global does not move. Later
	// releases read the pointer anew, since the game may replace its player object. The
	// game's thread calls in here, so the resolution runs within the boundary.
	PlayerObject* const* player_pointer_slot() noexcept
	{
		static const auto slot = support::fail_on_exception([] {
			return reinterpret_cast<PlayerObject* const*>(resolve_player_pointer());
		});
		return slot;
	}

	void end_sprint() noexcept
	{
		if (const auto player = *player_pointer_slot()) {
			player->state_flags = static_cast<std::uint8_t>(player->state_flags & ~sprint_bit);
		}
	}
}

// IEEE comparisons throughout: a NaN satisfies none of them, and -0 equals 0.
bool sprint_toggle_check(const InputEvent* a_event) noexcept
{
	const float value = a_event->value;
	if (value > 0.0f) {
		return a_event->held == 0.0f;
	}
	if (value == 0.0f && a_event->held > 0.0f) {
		end_sprint();
	}
	return false;
}
