// Patch::install and its undo, the same steps for every kind of change: every site read and
// told apart, the set checked whole, the changes written, read back and undone. Each kind's
// own mechanism lies in a file of its own (Kinds.cpp lists them).
#include "Patch/Install.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "KindMechanism.h"
#include "Kinds.h"
#include "PlaceResolution.h"
#include "Refusal.h"
#include "SFSE/Logger.h"
#include "SiteRead.h"
#include "support/SlimLock.h"

namespace Patch
{
	namespace
	{
		// One install or undo at a time, the trampoline's use included: two at once would each
		// take the other's change for the game's code, or the same stub.
		constinit support::SlimLock changes_lock;

		const KindMechanism& known_kind(const Change& a_change, support::SourceLocation a_where)
		{
			const auto* kind = mechanism_of(a_change.kind);
			if (!kind) {
				refuse(a_where, "A change of kind {} cannot be made: Patch::Kind names no such kind", static_cast<int>(a_change.kind));
			}
			return *kind;
		}

		Inspected inspect(const Change& a_change, const Game& a_game, const SFSE::Trampoline& a_trampoline, support::SourceLocation a_where)
		{
			const auto& kind = known_kind(a_change, a_where);
			if (kind.takes_function() && !a_change.replacement.address) {
				refuse(a_where, "A {} without the plug-in's function cannot be made", kind.name());
			}
			Inspected inspected{ .change = &a_change, .kind = &kind, .function = kind.takes_function() ? a_change.replacement.address() : 0 };
			kind.read(inspected, a_game, a_trampoline, a_where);
			if (inspected.found.state == SiteState::unexpected) {
				refuse(a_where, "{}", kind.unexpected(inspected));
			}
			return inspected;
		}

		// Two changes over the same bytes would each read back the other's and undo it.
		bool overlap(const Inspected& a_one, const Inspected& a_other)
		{
			return a_one.site < a_other.site + a_other.length && a_other.site < a_one.site + a_one.length;
		}

		void refuse_overlaps(std::span<const Inspected> a_sites, support::SourceLocation a_where)
		{
			for (std::size_t later = 1; later < a_sites.size(); ++later) {
				for (std::size_t earlier = 0; earlier < later; ++earlier) {
					if (overlap(a_sites[earlier], a_sites[later])) {
						refuse(a_where, "The {} overlaps the {}, changes {} and {} of the set: a set changes each byte of the game once, so make them one change or leave one out",
							a_sites[later].described(), a_sites[earlier].described(), later + 1, earlier + 1);
					}
				}
			}
		}

		// What the set takes from the trampoline: only the sites that hold the game's code
		// change, and a site found made takes nothing.
		std::size_t take_stubs(std::span<Inspected> a_sites, const SFSE::Trampoline& a_trampoline)
		{
			StubPlan plan{ a_trampoline };
			for (auto& site : a_sites) {
				if (site.found.state == SiteState::game) {
					site.stub = site.kind->stub(site, plan);
				}
			}
			return plan.space();
		}

		void refuse_short_trampoline(std::size_t a_space, const SFSE::Trampoline& a_trampoline, support::SourceLocation a_where)
		{
			const auto left = a_trampoline.arena_capacity() - a_trampoline.arena_used();
			if (a_space > left) {
				refuse(a_where, "Failed to handle allocation request: the changes need {} bytes of the trampoline, and {} of its {} bytes are left; reserve Patch::trampoline_size(changes) for them at load",
					a_space, left, a_trampoline.arena_capacity());
			}
		}

		// Once every stub has its place, each kind knows the exact bytes it writes.
		void decide_writes(std::span<Inspected> a_sites, support::SourceLocation a_where)
		{
			for (auto& site : a_sites) {
				if (site.found.state == SiteState::game) {
					site.kind->refuse_out_of_reach(site, a_where);
					site.written = site.kind->written(site);
				}
			}
		}

		void hand_back(const Change& a_change, std::uint64_t a_target)
		{
			if (a_change.replacement.original) {
				const auto target = static_cast<std::uintptr_t>(a_target);
				std::memcpy(a_change.replacement.original, &target, sizeof(target));
			}
		}

		// The writes of one set. Until the whole set is in place it puts back what it wrote,
		// the last first, so that a set that fails on the way leaves the game as it found it.
		// The plug-in's variables keep the game's routines they received, as after an undo: a
		// game thread may have entered the plug-in's function through a site before it was
		// put back, and calls on through them.
		class Writes
		{
		public:
			explicit Writes(std::size_t a_count) { _records.reserve(a_count); }
			~Writes()
			{
				if (_open) {
					(void)put_back();
				}
			}

			Writes(const Writes&) = delete;
			Writes& operator=(const Writes&) = delete;

			// Writes the change at a site that holds the game's own code, after its variable
			// receives what the site led to, and reads it back.
			void write(const Inspected& a_site, SFSE::Trampoline& a_trampoline, support::SourceLocation a_where)
			{
				hand_back(*a_site.change, a_site.kind->original(a_site));
				const auto        error = a_site.kind->write(a_site, a_trampoline);
				Installed::Record record{ a_site.kind, a_site.site, a_site.where(),
					{ a_site.bytes.begin(), a_site.bytes.begin() + static_cast<std::ptrdiff_t>(a_site.length) }, a_site.written };
				const auto        now = read_bytes(a_site.site, record.written.size());
				if (error != ERROR_SUCCESS || now != record.written) {
					refuse_write(a_site, error, std::move(record), now, a_where);
				}
				_records.push_back(std::move(record));
			}

			// The set is in place: what was written stays, to be undone by its Installed.
			[[nodiscard]] std::vector<Installed::Record> keep() &&
			{
				_open = false;
				return std::move(_records);
			}

		private:
			// Everything of the set is put back, the failed site too where it changed, and the
			// refusal says what the site holds and what was put back.
			[[noreturn]] void refuse_write(const Inspected& a_site, std::uint32_t a_error, Installed::Record a_record, const std::vector<std::uint8_t>& a_now,
				support::SourceLocation a_where)
			{
				const auto size = a_record.written.size();
				const bool unchanged = a_now == a_record.original;
				const auto fault = a_error != ERROR_SUCCESS ? fmt::format("the system refused with error 0x{:08X}", a_error) :
								   unchanged                ? fmt::format("it still holds {}", bytes_text(a_now, size)) :
															  fmt::format("it holds {} where {} was written", bytes_text(a_now, size), bytes_text(a_record.written, size));
				if (!unchanged) {
					_records.push_back(std::move(a_record));
				}
				refuse(a_where, "The {} could not be written: {}{}", a_site.described(), fault, put_back());
			}

			// What was put back, for the refusal: each site, or the system's refusal to put it back.
			std::string put_back()
			{
				_open = false;
				std::string restored;
				std::string refused;
				for (; !_records.empty(); _records.pop_back()) {
					const auto& record = _records.back();
					if (const auto error = record.kind->restore(record); error != ERROR_SUCCESS) {
						refused += fmt::format("; the {} at {} could not be put back: the system refused with error 0x{:08X}", record.kind->name(), record.where, error);
					} else {
						restored += fmt::format("{}the {} at {}", restored.empty() ? "" : ", ", record.kind->name(), record.where);
					}
				}
				if (restored.empty() && refused.empty()) {
					return "; nothing of the set had been written";
				}
				return (restored.empty() ? "" : "; put back as before: " + restored) + refused;
			}

			std::vector<Installed::Record> _records;
			bool                           _open{ true };
		};

		void log_outcome(const Inspected& a_site, Outcome a_outcome)
		{
			switch (a_outcome) {
			case Outcome::left_alone:
				SFSE::log::error("{}", a_site.kind->left_alone(a_site));
				return;
			case Outcome::found_made:
				SFSE::log::info("The {} at {} holds this plug-in's change already", a_site.kind->name(), a_site.where());
				return;
			case Outcome::made:
				SFSE::log::info("{}", a_site.kind->made(a_site));
				return;
			}
		}

		Outcome outcome_of(SiteState a_state)
		{
			return a_state == SiteState::foreign ? Outcome::left_alone : a_state == SiteState::own ? Outcome::found_made :
																									 Outcome::made;
		}
	}

	Installed::Installed() = default;
	Installed::~Installed() = default;
	Installed::Installed(Installed&&) noexcept = default;
	Installed& Installed::operator=(Installed&&) noexcept = default;

	void Installed::undo(support::SourceLocation a_where)
	{
		const std::scoped_lock lock{ changes_lock };
		for (const auto& record : _records) {
			const auto now = read_bytes(record.site, record.written.size());
			if (now != record.written) {
				const auto target = record.kind->leads_to(record.site);
				refuse(a_where, "The {} at {} cannot be undone: it no longer holds this plug-in's change but {}, leading to 0x{:X} ({})", record.kind->name(), record.where,
					bytes_text(now, record.written.size()), target, module_at(target));
			}
		}
		for (; !_records.empty(); _records.pop_back()) {
			const auto& record = _records.back();
			if (const auto error = record.kind->restore(record); error != ERROR_SUCCESS) {
				refuse(a_where, "The {} at {} cannot be undone: the system refused the write with error 0x{:08X}", record.kind->name(), record.where, error);
			}
			SFSE::log::info("The {} at {} is undone", record.kind->name(), record.where);
		}
	}

	// Everything that can refuse the set is decided before its first write: the sites, the
	// overlaps, the trampoline's room and reach. Only the system can still refuse a write.
	Installed install(std::span<const Change> a_changes, SFSE::Trampoline& a_trampoline, support::SourceLocation a_where)
	{
		const std::scoped_lock lock{ changes_lock };
		const Game             game;
		std::vector<Inspected> sites;
		for (const auto& change : a_changes) {
			sites.push_back(inspect(change, game, a_trampoline, a_where));
		}
		refuse_overlaps(sites, a_where);
		refuse_short_trampoline(take_stubs(sites, a_trampoline), a_trampoline, a_where);
		decide_writes(sites, a_where);

		Installed installed;
		Writes    writes{ sites.size() };
		for (const auto& site : sites) {
			installed._outcomes.push_back(outcome_of(site.found.state));
			if (site.found.state == SiteState::game) {
				writes.write(site, a_trampoline, a_where);
			} else if (site.found.state == SiteState::own) {
				site.kind->write_again(site, a_trampoline);
			}
		}
		installed._records = std::move(writes).keep();
		for (std::size_t i = 0; i < sites.size(); ++i) {
			log_outcome(sites[i], installed._outcomes[i]);
		}
		return installed;
	}

	Installed install(std::span<const Change> a_changes, support::SourceLocation a_where)
	{
		return install(a_changes, SFSE::trampoline_instance(), a_where);
	}

	Installed install(const Change& a_change, support::SourceLocation a_where)
	{
		return install({ &a_change, 1 }, a_where);
	}

	Change resolved(const Change& a_change, support::SourceLocation a_where)
	{
		if (!known_kind(a_change, a_where).has_place()) {
			return a_change;
		}
		auto change = a_change;
		change.place = Place{ Address{ resolve(a_change.place, Game{}, a_where) } };
		return change;
	}
}
