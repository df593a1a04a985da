#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Modules.h"
#include "Patch/Change.h"
#include "Patch/Install.h"
#include "Patch/Site.h"
#include "SFSE/Trampoline.h"
#include "support/SourceLocation.h"

namespace Patch
{
	class KindMechanism;

	// One change's site in the running game and what it holds; once the set is decided, also
	// what the change takes from the trampoline and exactly what it writes.
	struct Inspected
	{
		const Change*             change;
		const KindMechanism*      kind;
		std::uint64_t             site{ 0 };
		std::size_t               length{ 0 };  // the bytes from site that the change replaces
		std::uint64_t             module_base{ 0 };
		std::string               module{};
		std::string               what{};         // the import's "dll!function", empty for the other kinds
		std::uint64_t             function{ 0 };  // the plug-in's function; 0 for a kind that takes none
		std::vector<std::uint8_t> bytes{};        // what the site holds: length bytes or more, none where they cannot be read
		Found                     found{};
		std::uint64_t             stub{ 0 };  // what the site will lead to in the trampoline; 0 for nothing
		std::vector<std::uint8_t> written{};  // what the site will hold

		[[nodiscard]] std::string offset() const;
		[[nodiscard]] std::string where() const;
		// "5-byte call at Starfield.exe+0x186FC", "import entry KERNEL32.dll!MulDiv at …"
		[[nodiscard]] std::string described() const;
	};

	// One change made: where, and the bytes before and after.
	struct Installed::Record
	{
		const KindMechanism*      kind;
		std::uint64_t             site;
		std::string               where;  // "{module}+0x{offset}", for the log and the refusals
		std::vector<std::uint8_t> original;
		std::vector<std::uint8_t> written;
	};

	// The stubs and pointers that a set takes from the trampoline, placed before its first
	// write: each new one in the arena's next free bytes, in the order of the set, as the
	// writes will take them. A stub that every change leading to one function shares is taken
	// once, and not at all when the trampoline holds it already.
	class StubPlan
	{
	public:
		// The trampoline's map of shared stubs, by the function they lead to.
		using Map = std::uint64_t (SFSE::Trampoline::*)(std::uint64_t) const noexcept;

		struct Shared
		{
			Map           map;
			std::uint64_t function;

			[[nodiscard]] bool operator==(const Shared&) const noexcept = default;
		};

		explicit StubPlan(const SFSE::Trampoline& a_trampoline) noexcept;

		// Where the change's stub of a_size bytes lies: the shared one when there is one
		// already, else a new one.
		[[nodiscard]] std::uint64_t take(std::size_t a_size, std::optional<Shared> a_shared = std::nullopt);

		// The bytes of the arena that the new ones take.
		[[nodiscard]] std::size_t space() const noexcept { return _space; }

	private:
		const SFSE::Trampoline&                       _trampoline;
		std::uint64_t                                 _next;
		std::size_t                                   _space{ 0 };
		std::vector<std::pair<Shared, std::uint64_t>> _taken{};
	};

	// The mechanism of one kind of change: how its site is read and told apart, what it takes
	// from the trampoline, what it writes and how, and how it is undone. install and undo
	// (Install.cpp) call these in the order of their steps and keep the all-or-nothing rule;
	// each kind has a file of its own, and Kinds.cpp lists them.
	//
	// install: read each site (refused: unexpected()), then the overlaps over each site's
	// length; then stub() for each site that holds the game's code, the trampoline's room for
	// them, refuse_out_of_reach() and written(); only then, for each such site, the variable
	// receives original(), write() and the read-back against written(). A site found made
	// takes write_again(). undo: the read-back, then restore(), the last change first.
	//
	// A kind that moves the game's instructions fits these too: read() decodes them and sets
	// the length they cover; its stub, of any size, is take() without sharing, placed before
	// refuse_out_of_reach() and written() need its address; its write() and restore() replace
	// several instructions, so they hold the game's other threads, with every buffer made
	// before (no allocation or logging while the threads are held).
	class KindMechanism
	{
	public:
		explicit constexpr KindMechanism(std::string_view a_name) noexcept :
			_name(a_name)
		{}
		virtual ~KindMechanism() = default;

		KindMechanism(const KindMechanism&) = delete;
		KindMechanism& operator=(const KindMechanism&) = delete;

		// What the log and the refusals call a change of this kind: "5-byte call".
		[[nodiscard]] std::string_view name() const noexcept { return _name; }

		// Whether the change leads to a function of the plug-in's, which it must name.
		[[nodiscard]] virtual bool takes_function() const noexcept { return true; }

		// Whether the change's site is its place (Change::place); an import's is found by name.
		[[nodiscard]] virtual bool has_place() const noexcept { return true; }

		// Finds the site, reads what it holds, without faulting, and tells it apart (Site.h):
		// fills site, length, the module, bytes and found. Refuses, at a_where, a site that
		// cannot be found.
		virtual void read(Inspected& a_site, const Game& a_game, const SFSE::Trampoline& a_trampoline, support::SourceLocation a_where) const = 0;

		// The refusal of a site that holds something unexpected: "Unexpected code at …".
		[[nodiscard]] virtual std::string unexpected(const Inspected& a_site) const;

		// The error record of a site that holds another module's change, which is left to it.
		[[nodiscard]] virtual std::string left_alone(const Inspected& a_site) const = 0;

		// What the site will lead to in the trampoline, taken from a_plan; 0 for nothing.
		[[nodiscard]] virtual std::uint64_t stub(const Inspected& a_site, StubPlan& a_plan) const;

		// Refuses, at a_where, a stub that the site's instruction cannot reach.
		virtual void refuse_out_of_reach(const Inspected& a_site, support::SourceLocation a_where) const;

		// Exactly what the site will hold, leading to its stub.
		[[nodiscard]] virtual std::vector<std::uint8_t> written(const Inspected& a_site) const = 0;

		// What the plug-in's variable receives before the site changes: where the site led.
		[[nodiscard]] virtual std::uint64_t original(const Inspected& a_site) const;

		// Writes the site as written() says, and its stub: the system's error code when it
		// refused (nothing written then), 0 when the write was made.
		[[nodiscard]] virtual std::uint32_t write(const Inspected& a_site, SFSE::Trampoline& a_trampoline) const = 0;

		// At a site that holds this plug-in's change already: nothing, or the same write again.
		virtual void write_again(const Inspected& a_site, SFSE::Trampoline& a_trampoline) const;

		// The info record once the change is made: "The 5-byte call at … now leads to …".
		[[nodiscard]] virtual std::string made(const Inspected& a_site) const;

		// Puts back what the site held: the system's error code when it refused, 0 when done.
		[[nodiscard]] virtual std::uint32_t restore(const Installed::Record& a_record) const;

		// Where the site leads now, for the refusal of an undo; 0 when it leads nowhere known.
		[[nodiscard]] virtual std::uint64_t leads_to(std::uint64_t a_site) const;

	protected:
		// The change's place in the game, and its a_length bytes there, read only inside
		// a_range: an address library for another game may point anywhere, up to the end of
		// the address space.
		static void read_in_game(Inspected& a_site, const Game& a_game, const REL::ModuleSegment& a_range, std::size_t a_length, support::SourceLocation a_where);

		// "The a_subject already a_verb 0x… (module), most likely another plug-in's patch; …"
		[[nodiscard]] static std::string already(const Inspected& a_site, std::string_view a_subject, std::string_view a_verb);

	private:
		std::string_view _name;
	};
}
