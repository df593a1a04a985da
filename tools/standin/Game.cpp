#include "Game.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

#include "LoadedImage.h"

namespace
{
	int own_checks = 0;
}

extern "C"
{
	game::PlayerObject* game_player = nullptr;
	std::uint8_t        game_decoy_routine[32]{};
	game::PlayerObject* game_decoy_player = nullptr;

	// The game's own answer: the control is down.
	bool game_sprint_check(const game::InputEvent* a_event)
	{
		++own_checks;
		return a_event->value > 0.0f;
	}
}

namespace game
{
	std::uintptr_t image_base() noexcept
	{
		// A null name gives the module of the process's executable, whichever module asks.
		return reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
	}

	std::uint64_t image_offset(const void* a_address) noexcept
	{
		return reinterpret_cast<std::uintptr_t>(a_address) - image_base();
	}

	std::uint64_t image_size() noexcept
	{
		return standin::loaded_image(reinterpret_cast<void*>(image_base())).size();
	}

	const std::uint8_t* call_site() noexcept
	{
		return reinterpret_cast<const std::uint8_t*>(&game_sprint_routine) + call_site_offset;
	}

	CallBytes call_site_bytes() noexcept
	{
		// Copied from live code at each call, so the bytes show a patch as soon as it is written.
		CallBytes bytes;
		std::memcpy(bytes.data(), call_site(), bytes.size());
		return bytes;
	}

	std::uintptr_t call_target(const std::uint8_t* a_site) noexcept
	{
		// The displacement is signed and counts from the end of the call. At 0x1000, 0x20 leads to
		// 0x1025 and -0x10 to 0xFF5. The opcode byte is not checked.
		std::int32_t displacement = 0;
		std::memcpy(&displacement, a_site + 1, sizeof(displacement));
		return reinterpret_cast<std::uintptr_t>(a_site) + call_length + static_cast<std::intptr_t>(displacement);
	}

	int own_check_calls() noexcept
	{
		return own_checks;
	}

	bool sprint_frame(const InputEvent& a_event)
	{
		const bool answer = game_sprint_routine(&a_event);
		// With no player the answer is still returned. The bit is only ever set here, not cleared
		// on a false answer.
		if (answer && game_player) {
			game_player->state_flags = static_cast<std::uint8_t>(game_player->state_flags | sprint_bit);
		}
		return answer;
	}

	InputEvent make_event(float a_value, float a_held) noexcept
	{
		InputEvent event;
		event.value = a_value;
		event.held = a_held;
		return event;
	}

	std::size_t layout_index(const REL::Version& a_build) noexcept
	{
		return a_build.patch % layout_count;
	}

	const Layout& layout_of(const REL::Version& a_build) noexcept
	{
		return game_layouts[layout_index(a_build)];
	}

	Routine routine_in(const Layout& a_layout, const ScriptRoutine& a_routine) noexcept
	{
		if (a_routine.id == vtable_routine.id) {
			return a_layout.vtable;
		}
		if (a_routine.id == import_routine.id) {
			return a_layout.import;
		}
		// An ID that is none of the first three gives the branch routine.
		return a_routine.id == indirect_routine.id ? a_layout.indirect : a_layout.branch;
	}

	void blank_other_layouts(const REL::Version& a_build)
	{
		constexpr std::uint8_t int3 = 0xCC;
		for (std::size_t i = 0; i < layout_count; ++i) {
			if (i == layout_index(a_build)) {
				continue;
			}
			// Protection changes whole pages, which may also hold code that must still run, so the
			// pages stay executable while they are written.
			const auto code = const_cast<std::uint8_t*>(game_layouts[i].begin);
			const auto size = static_cast<std::size_t>(game_layouts[i].end - game_layouts[i].begin);
			DWORD      previous = 0;
			if (!::VirtualProtect(code, size, PAGE_EXECUTE_READWRITE, &previous)) {
				throw std::runtime_error("cannot write the game's code");
			}
			std::memset(code, int3, size);
			::VirtualProtect(code, size, previous, &previous);
			::FlushInstructionCache(::GetCurrentProcess(), code, size);
		}
	}
}
