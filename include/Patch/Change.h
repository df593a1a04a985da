#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "Pattern.h"
#include "../REL/ID.h"
#include "../SFSE/Trampoline.h"

namespace Patch
{
	// A change to the game's code or data, described as data: where, of what kind, what the
	// site must hold and what the plug-in puts there. A plug-in names its changes as
	// constexpr values and installs them with Patch::install (Install.h):
	//
	//   using sprint_check_t = bool (*)(const InputEvent*);
	//   sprint_check_t game_check = nullptr;  // receives the game's routine
	//   constexpr auto sprint_patch =
	//       Patch::call5({ REL::AddressId{ 129187 }, 0xC }, Patch::to<&sprint_check>(&game_check));

	enum class Kind
	{
		call5,         // E8 disp32, through a stub in the trampoline
		jump5,         // E9 disp32, through a stub in the trampoline
		call6,         // FF 15 disp32, through a pointer kept in the trampoline
		jump6,         // FF 25 disp32, through a pointer kept in the trampoline
		vtable_slot,   // an 8-byte pointer to a virtual function, in the game's image
		import_entry,  // an 8-byte entry of a module's import address table
		bytes,         // a run of bytes of code, replaced by as many others
	};

	// An address in the running game, found before: what Patch::resolved (Install.h) makes
	// of a place, so that a change installed again lands where it landed first.
	struct Address
	{
		std::uint64_t value;
	};

	// A place in the game: an address-library ID, the one match of a pattern in the game's
	// code or an address found before, optionally followed through an instruction's
	// relative operand there, then moved by an offset.
	class Place
	{
	public:
		constexpr Place(REL::AddressId a_id, std::ptrdiff_t a_offset = 0) noexcept :
			_source(a_id), _offset(a_offset)
		{}

		constexpr Place(const Pattern& a_pattern, std::ptrdiff_t a_offset = 0) noexcept :
			_source(a_pattern), _offset(a_offset)
		{}

		constexpr explicit Place(Address a_address, std::ptrdiff_t a_offset = 0) noexcept :
			_source(a_address), _offset(a_offset)
		{}

		constexpr Place(REL::AddressId a_id, Follow a_follow, std::ptrdiff_t a_offset = 0) noexcept :
			_source(a_id), _follow(a_follow), _followed(true), _offset(a_offset)
		{}

		constexpr Place(const Pattern& a_pattern, Follow a_follow, std::ptrdiff_t a_offset = 0) noexcept :
			_source(a_pattern), _follow(a_follow), _followed(true), _offset(a_offset)
		{}

		[[nodiscard]] constexpr const REL::AddressId* id() const noexcept { return std::get_if<REL::AddressId>(&_source); }
		[[nodiscard]] constexpr const Pattern*        pattern() const noexcept { return std::get_if<Pattern>(&_source); }
		[[nodiscard]] constexpr const Address*        address() const noexcept { return std::get_if<Address>(&_source); }
		[[nodiscard]] constexpr const Follow*         follow() const noexcept { return _followed ? &_follow : nullptr; }
		[[nodiscard]] constexpr std::ptrdiff_t        offset() const noexcept { return _offset; }

	private:
		std::variant<REL::AddressId, Pattern, Address> _source;
		Follow                                         _follow{ 0, 0 };
		bool                                           _followed{ false };
		std::ptrdiff_t                                 _offset;
	};

	// An import: the DLL's file name (any case) and the function's name, in the import table
	// of a loaded module (by file name; empty: the game).
	struct Import
	{
		std::string_view dll;
		std::string_view function;
		std::string_view module{};
	};

	// The plug-in's side of a change: its function, and its variable that receives what the
	// site led to before (the game's routine), to call on to it. Made by Patch::to.
	struct Replacement
	{
		std::uintptr_t (*address)() noexcept { nullptr };
		void* original{ nullptr };
	};

	namespace detail
	{
		template <auto Function>
		std::uintptr_t address_of() noexcept
		{
			return reinterpret_cast<std::uintptr_t>(Function);
		}
	}

	// Function is the plug-in's function; a_original, when given, a variable of the same
	// pointer type that receives the game's routine when the change is made.
	template <auto Function>
	requires std::is_function_v<std::remove_pointer_t<decltype(Function)>>
	constexpr Replacement to(decltype(Function)* a_original = nullptr) noexcept
	{
		return { &detail::address_of<Function>, a_original };
	}

	namespace detail
	{
		// What a change of another kind than bytes holds as its bytes. Named constants, not
		// texts in the members' initialisers: Clang 16 calls the consteval constructors that
		// those name when a change is made at run time, and the link then fails.
		inline constexpr Pattern no_expected{ "00" };
		inline constexpr Bytes   no_written{ "00" };
	}

	struct Change
	{
		Kind        kind;
		Place       place;
		Import      import{};
		Replacement replacement{};
		Pattern     expected{ detail::no_expected };  // bytes: what the site must hold
		Bytes       written{ detail::no_written };    // bytes: what is written there
	};

	constexpr Change call5(const Place& a_place, Replacement a_replacement) noexcept
	{
		return { .kind = Kind::call5, .place = a_place, .replacement = a_replacement };
	}

	constexpr Change jump5(const Place& a_place, Replacement a_replacement) noexcept
	{
		return { .kind = Kind::jump5, .place = a_place, .replacement = a_replacement };
	}

	constexpr Change call6(const Place& a_place, Replacement a_replacement) noexcept
	{
		return { .kind = Kind::call6, .place = a_place, .replacement = a_replacement };
	}

	constexpr Change jump6(const Place& a_place, Replacement a_replacement) noexcept
	{
		return { .kind = Kind::jump6, .place = a_place, .replacement = a_replacement };
	}

	// a_place is the slot itself: for instance a vtable's address plus 8 times the index.
	constexpr Change vtable_slot(const Place& a_place, Replacement a_replacement) noexcept
	{
		return { .kind = Kind::vtable_slot, .place = a_place, .replacement = a_replacement };
	}

	constexpr Change import_entry(const Import& a_import, Replacement a_replacement) noexcept
	{
		return { .kind = Kind::import_entry, .place = REL::AddressId{ 0 }, .import = a_import, .replacement = a_replacement };
	}

	// a_expected may hold wildcards; a_written is as long as it.
	consteval Change byte_patch(const Place& a_place, const Pattern& a_expected, const Bytes& a_written)
	{
		if (a_expected.size() != a_written.size()) {
			detail::bad_pattern_text("the bytes written are not as many as the bytes expected");
		}
		return { .kind = Kind::bytes, .place = a_place, .expected = a_expected, .written = a_written };
	}

	// The trampoline bytes that a set of changes needs, in the whole 16-byte units that the
	// host has always been asked for: a stub for each 5-byte change, a pointer for each
	// 6-byte one, nothing for the other kinds.
	inline constexpr std::size_t trampoline_unit = 16;

	constexpr std::size_t trampoline_size(std::span<const Change> a_changes) noexcept
	{
		std::size_t size = 0;
		for (const auto& change : a_changes) {
			const bool branch5 = change.kind == Kind::call5 || change.kind == Kind::jump5;
			const bool branch6 = change.kind == Kind::call6 || change.kind == Kind::jump6;
			size += branch5 ? SFSE::Trampoline::branch5_stub_size : branch6 ? SFSE::Trampoline::branch6_slot_size :
																			  0;
		}
		return (size + trampoline_unit - 1) / trampoline_unit * trampoline_unit;
	}
}
