#pragma once

#include <memory>
#include <source_location>
#include <span>
#include <vector>

#include "Change.h"
#include "../SFSE/Trampoline.h"
#include "../support/SourceLocation.h"

namespace Patch
{
	// What install did with one change, in the order of the changes.
	enum class Outcome
	{
		made,        // the site held the game's own code: the change is in place now
		found_made,  // the site held this plug-in's change already: written again alike or left as it is
		left_alone,  // the site held another module's change: left to it, with an error record
	};

	// The changes that one install made, which it can undo. Dropping it leaves them in
	// place: the plug-in stays loaded as long as the game runs, and a game thread may be
	// inside the plug-in's function at any moment, even while the process exits.
	class Installed
	{
	public:
		Installed();
		~Installed();
		Installed(Installed&&) noexcept;
		Installed& operator=(Installed&&) noexcept;
		Installed(const Installed&) = delete;
		Installed& operator=(const Installed&) = delete;

		// Puts back exactly what each changed site held, the last change first. Refused
		// (support::Error, located at the caller) before anything is put back when a site no
		// longer holds this plug-in's change, naming the site and the module it leads to now.
		// The plug-in's variables keep the game's routines: a thread may still be calling on.
		// Changes found made by an earlier install are left to the owner that made them.
		void undo(support::SourceLocation a_where = std::source_location::current());

		[[nodiscard]] std::span<const Outcome> outcomes() const noexcept { return _outcomes; }

		struct Record;  // one change made: where, and the bytes before and after

	private:
		friend Installed install(std::span<const Change>, SFSE::Trampoline&, support::SourceLocation);

		std::vector<Record>  _records;
		std::vector<Outcome> _outcomes;
	};

	// Makes the changes, in order, with stubs and pointers from a_trampoline for the kinds
	// that need them: all of them or none. Everything is decided before the first write.
	// Every site is read and told apart (see Site.h): a site that holds something unexpected,
	// a pattern that does not match exactly once or an import that the module does not have
	// is refused. So are two changes of the set over the same bytes, of any kinds; a
	// trampoline without room for the stubs and pointers that the set makes (one for each
	// function that has none yet; a site found made takes none); and a stub or pointer out of
	// its site's reach. Each refusal is a support::Error located at the caller, with nothing
	// changed. Another module's change is left alone with an error record; this plug-in's own
	// is found made. Before a site changes, the plug-in's variable receives what it led to;
	// then the site is written, the instruction cache flushed and the site read back against
	// the exact bytes written. A write that the system refuses, or that does not read back,
	// puts back every site of the set written so far, and is refused, naming what was put
	// back; the variables keep the game's routines, as after undo. One log record per
	// change, once the set is made. Installs and undos called from several threads at once
	// are made one after the other, each whole: the trampoline is used by one of them at a time.
	Installed install(std::span<const Change> a_changes, SFSE::Trampoline& a_trampoline,
		support::SourceLocation a_where = std::source_location::current());

	// install with the default trampoline, whose memory the plug-in reserved at load,
	// trampoline_size(a_changes) bytes of it.
	Installed install(std::span<const Change> a_changes, support::SourceLocation a_where = std::source_location::current());

	Installed install(const Change& a_change, support::SourceLocation a_where = std::source_location::current());

	// The change with its place resolved in the running game now, to an Address: for a
	// plug-in that installs a change again later, at the site where it first did, whatever
	// the address library or the game's code say by then. Refused as install refuses a
	// place (support::Error, located at the caller). An import's change is handed back as
	// it is: it is found by name.
	[[nodiscard]] Change resolved(const Change& a_change, support::SourceLocation a_where = std::source_location::current());
}
