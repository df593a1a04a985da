// The patching layer in the running game: places resolved, sites read without faulting and
// told apart (Site.h), the set checked whole, changes written, read back and undone.
#include "Patch/Install.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "MemoryWrite.h"
#include "Patch/ImportTable.h"
#include "Patch/Site.h"
#include "REL/Module.h"
#include "SFSE/LiveCallSite.h"
#include "SFSE/Logger.h"
#include "support/Error.h"
#include "support/ReadableMemory.h"
#include "support/Text.h"

namespace Patch
{
	struct Installed::Record
	{
		Kind                      kind;
		std::uint64_t             site;
		std::string               where;  // "{module}+0x{offset}", for the log and the refusals
		std::vector<std::uint8_t> original;
		std::vector<std::uint8_t> written;
	};

	namespace
	{
		constexpr std::string_view incompatible =
			"\nThis means this script extender plugin is incompatible with this version of the game, and thus does not support it.";
		constexpr const char* no_module = "no module";

		constexpr std::array<std::string_view, 7> kind_names{
			"5-byte call",
			"5-byte jump",
			"6-byte indirect call",
			"6-byte indirect jump",
			"vtable slot",
			"import entry",
			"byte patch",
		};

		// A refusal located at the plug-in's call, not here.
		template <class... Args>
		[[noreturn]] void refuse(support::SourceLocation a_where, fmt::format_string<Args...> a_format, Args&&... a_args)
		{
			throw support::Error(fmt::format(a_format, std::forward<Args>(a_args)...), a_where);
		}

		std::string_view name_of(Kind a_kind)
		{
			return kind_names[static_cast<std::size_t>(a_kind)];
		}

		bool is_branch5(Kind a_kind) { return a_kind == Kind::call5 || a_kind == Kind::jump5; }
		bool is_branch6(Kind a_kind) { return a_kind == Kind::call6 || a_kind == Kind::jump6; }
		bool is_pointer(Kind a_kind) { return a_kind == Kind::vtable_slot || a_kind == Kind::import_entry; }
		bool is_call(Kind a_kind) { return a_kind == Kind::call5 || a_kind == Kind::call6; }

		std::uint8_t branch5_opcode(Kind a_kind) { return a_kind == Kind::call5 ? call_opcode : jump_opcode; }
		std::uint8_t branch6_modrm(Kind a_kind) { return a_kind == Kind::call6 ? indirect_call_modrm : indirect_jump_modrm; }

		std::size_t length_of(const Change& a_change)
		{
			if (is_branch5(a_change.kind)) {
				return branch5_length;
			}
			if (is_branch6(a_change.kind)) {
				return branch6_length;
			}
			return a_change.kind == Kind::bytes ? a_change.expected.size() : pointer_length;
		}

		// What a byte patch's site is read as: enough to see another module's 5-byte detour.
		std::size_t detour_window(const Change& a_change)
		{
			return std::max(length_of(a_change), branch5_length);
		}

		// A plain read would fault where a wrong address library points into nothing.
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

		std::string module_at(std::uint64_t a_address)
		{
			return a_address == 0 ? no_module : SFSE::module_name_at(a_address);
		}

		// An address as an offset from a module's base; below the base a negative one, not a
		// wrapped 64-bit number.
		std::string offset_text(std::uint64_t a_address, std::uint64_t a_base)
		{
			return a_address >= a_base ? fmt::format("0x{:X}", a_address - a_base) : fmt::format("-0x{:X}", a_base - a_address);
		}

		REL::ModuleSegment image_of(const REL::Module& a_module)
		{
			return { a_module.base(), a_module.base(), a_module.image_size() };
		}

		std::optional<std::wstring> wide(std::string_view a_text)
		{
			return support::decode_utf8(a_text);
		}

		// A loaded module by file name; none when no module of that name is loaded.
		const REL::Module* loaded_module(std::string_view a_name)
		{
			const auto name = wide(a_name);
			const auto handle = name ? ::GetModuleHandleW(name->c_str()) : nullptr;
			return handle ? &REL::Module::for_handle(handle) : nullptr;
		}

		// The game, to which every place but an import belongs.
		struct Game
		{
			const REL::Module&        module = REL::game_module();
			const REL::ModuleSegment& code = module.segment(REL::SegmentKind::text_exec);
			REL::ModuleSegment        image = image_of(module);
		};

		std::uint64_t pattern_match(const Pattern& a_pattern, const Game& a_game, support::SourceLocation a_where)
		{
			const std::span<const std::uint8_t> code{ reinterpret_cast<const std::uint8_t*>(a_game.code.address), a_game.code.size };
			const auto                          matches = scan(a_pattern, code);
			if (matches.count != 1) {
				refuse(a_where, "The pattern {} matches {} places in the game's code, not exactly one{}", a_pattern.text(), matches.count, incompatible);
			}
			return a_game.code.address + matches.first;
		}

		std::uint64_t followed(std::uint64_t a_address, const Follow& a_follow, const Game& a_game, support::SourceLocation a_where)
		{
			if (!a_follow.holds_operand()) {
				refuse(a_where, "The instruction to follow at offset {} is given as {} bytes long with its 32-bit operand at byte {}, which does not fit in it: the plug-in's Patch::Follow is wrong",
					offset_text(a_address, a_game.module.base()), a_follow.end, a_follow.operand);
			}
			const auto bytes = read_bytes_in(a_game.code, a_address, a_follow.end);
			if (bytes.empty()) {
				refuse(a_where, "The instruction to follow at offset {} is not in the game's code{}", offset_text(a_address, a_game.module.base()), incompatible);
			}
			std::int32_t operand = 0;
			std::memcpy(&operand, bytes.data() + a_follow.operand, sizeof(operand));
			return follow(a_address, a_follow, operand);
		}

		// An ID is looked up at the plug-in's place, so that a plug-in without an address
		// library is told where it used one.
		std::uint64_t source_address(const Place& a_place, const Game& a_game, support::SourceLocation a_where)
		{
			if (const auto* id = a_place.id()) {
				return id->address(a_where);
			}
			if (const auto* address = a_place.address()) {
				return address->value;
			}
			return pattern_match(*a_place.pattern(), a_game, a_where);
		}

		std::uint64_t resolve(const Place& a_place, const Game& a_game, support::SourceLocation a_where)
		{
			auto address = source_address(a_place, a_game, a_where);
			if (const auto* follow = a_place.follow()) {
				address = followed(address, *follow, a_game, a_where);
			}
			return address + static_cast<std::uint64_t>(a_place.offset());
		}

		// One change's site in the running game, and what it holds.
		struct Inspected
		{
			const Change*             change;
			std::uint64_t             site{ 0 };
			std::uint64_t             module_base{ 0 };
			std::string               module{};
			std::string               what{};  // the import's "dll!function", empty for the other kinds
			std::uint64_t             function{ 0 };
			std::vector<std::uint8_t> bytes{};
			Found                     found{};

			[[nodiscard]] std::string offset() const { return offset_text(site, module_base); }
			[[nodiscard]] std::string where() const { return fmt::format("{}{}{}", module, site >= module_base ? "+" : "", offset()); }
			// "5-byte call at Starfield.exe+0x186FC", "import entry KERNEL32.dll!MulDiv at …"
			[[nodiscard]] std::string described() const { return fmt::format("{} {}at {}", name_of(change->kind), what.empty() ? "" : what + " ", where()); }
		};

		Found classify(const Inspected& a_site, const Game& a_game, const SFSE::Trampoline& a_trampoline)
		{
			const auto& change = *a_site.change;
			switch (change.kind) {
			case Kind::call5:
			case Kind::jump5:
				return classify_branch5(a_site.site, a_site.bytes, branch5_opcode(change.kind), a_game.code, a_trampoline.branch5_stub_for(a_site.function));
			case Kind::call6:
			case Kind::jump6:
			{
				const auto slot = indirect_slot(a_site.site, a_site.bytes, branch6_modrm(change.kind));
				const auto value = slot ? read_bytes(*slot, pointer_length) : std::vector<std::uint8_t>{};
				return classify_branch6(a_site.site, a_site.bytes, branch6_modrm(change.kind), a_game.code, a_game.image,
					a_trampoline.branch6_slot_for(a_site.function), value.empty() ? std::nullopt : std::optional{ pointer_value(value) });
			}
			case Kind::vtable_slot:
				return classify_pointer(a_site.site, a_site.bytes, a_game.image, { &a_game.code, 1 }, a_site.function,
					!a_site.bytes.empty() && support::executable(pointer_value(a_site.bytes)));
			case Kind::import_entry:
				break;
			case Kind::bytes:
				return classify_bytes(a_site.site, a_site.bytes, change.expected, change.written.view(), a_game.code);
			}
			return {};
		}

		// The DLL that an import names, and the function as the loader resolves it, which for
		// a forwarded export lies in another DLL.
		Found classify_import(const Inspected& a_site, const REL::Module& a_holder)
		{
			const auto*                       dll = loaded_module(a_site.change->import.dll);
			std::array<REL::ModuleSegment, 2> game_targets{};
			if (dll) {
				const auto function = std::string{ a_site.change->import.function };
				const auto resolved = reinterpret_cast<std::uint64_t>(::GetProcAddress(reinterpret_cast<HMODULE>(dll->base()), function.c_str()));
				game_targets = { image_of(*dll), REL::ModuleSegment{ 0, resolved, resolved == 0 ? 0U : 1U } };
			}
			return classify_pointer(a_site.site, a_site.bytes, image_of(a_holder), game_targets, a_site.function,
				!a_site.bytes.empty() && support::executable(pointer_value(a_site.bytes)), import_entry_alignment);
		}

		Inspected inspect_import(const Change& a_change, support::SourceLocation a_where)
		{
			const auto& import = a_change.import;
			const auto* holder = import.module.empty() ? &REL::game_module() : loaded_module(import.module);
			if (!holder) {
				refuse(a_where, "No module {} is loaded, whose import of {}!{} was to be changed", import.module, import.dll, import.function);
			}
			const auto image = image_of(*holder);
			Inspected  inspected{ .change = &a_change, .module_base = holder->base(), .module = module_at(holder->base()) };
			if (!support::readable(image.address, image.size)) {
				refuse(a_where, "The image of {} cannot be read, whose import of {}!{} was to be changed", inspected.module, import.dll, import.function);
			}
			const std::span<const std::uint8_t> bytes{ reinterpret_cast<const std::uint8_t*>(image.address), image.size };
			const auto                          entry = find_import_entry(bytes, import.dll, import.function);
			if (!entry && import.module.empty()) {
				refuse(a_where, "{} imports no {}!{}{}", inspected.module, import.dll, import.function, incompatible);
			}
			if (!entry) {
				refuse(a_where,
					"{0} imports no {1}!{2}\nThe change names {0}, not the game, so this is the plug-in's own mistake: check that {0} is the module meant and that it "
					"imports {2} from {1} by that name, in that case",
					inspected.module, import.dll, import.function);
			}
			inspected.site = holder->base() + *entry;
			inspected.what = fmt::format("{}!{}", import.dll, import.function);
			inspected.function = a_change.replacement.address();
			inspected.bytes = read_bytes(inspected.site, pointer_length);
			inspected.found = classify_import(inspected, *holder);
			return inspected;
		}

		Inspected inspect(const Change& a_change, const Game& a_game, const SFSE::Trampoline& a_trampoline, support::SourceLocation a_where)
		{
			if (a_change.kind != Kind::bytes && !a_change.replacement.address) {
				refuse(a_where, "A {} without the plug-in's function cannot be made", name_of(a_change.kind));
			}
			if (a_change.kind == Kind::import_entry) {
				return inspect_import(a_change, a_where);
			}
			Inspected inspected{ .change = &a_change, .module_base = a_game.module.base(), .module = module_at(a_game.module.base()) };
			inspected.site = resolve(a_change.place, a_game, a_where);
			inspected.function = a_change.kind == Kind::bytes ? 0 : a_change.replacement.address();
			// Code is read only inside the game's code, a slot only inside its image: an address
			// library for another game may point anywhere, up to the end of the address space.
			inspected.bytes = read_bytes_in(a_change.kind == Kind::vtable_slot ? a_game.image : a_game.code, inspected.site, length_of(a_change));
			if (a_change.kind == Kind::bytes) {
				if (auto window = read_bytes_in(a_game.code, inspected.site, detour_window(a_change)); !window.empty()) {
					inspected.bytes = std::move(window);
				}
			}
			inspected.found = classify(inspected, a_game, a_trampoline);
			return inspected;
		}

		[[noreturn]] void refuse_unexpected(const Inspected& a_site, support::SourceLocation a_where)
		{
			const auto& change = *a_site.change;
			const auto  bytes = bytes_text(a_site.bytes, length_of(change));
			switch (change.kind) {
			case Kind::vtable_slot:
				refuse(a_where, "Unexpected pointer in the vtable slot at offset {}: {}{}", a_site.offset(), bytes, incompatible);
			case Kind::import_entry:
				refuse(a_where, "Unexpected import entry for {} in {} at offset {}: {}{}", a_site.what, a_site.module, a_site.offset(), bytes, incompatible);
			case Kind::bytes:
				refuse(a_where, "Unexpected code at the patch site, offset {}: {}, where {} was expected{}", a_site.offset(), bytes,
					change.expected.text(), incompatible);
			default:
				refuse(a_where, "Unexpected code at the patch site, offset {}: {}{}", a_site.offset(), bytes, incompatible);
			}
		}

		void log_left_alone(const Inspected& a_site)
		{
			const auto& change = *a_site.change;
			const auto  target = a_site.found.target;
			const auto  module = module_at(target);
			if (is_branch5(change.kind) || is_branch6(change.kind)) {
				SFSE::log::error("The patch site at offset {} already {} 0x{:X} ({}), most likely another plug-in's patch; it is left as it is", a_site.offset(),
					is_call(change.kind) ? "calls" : "jumps to", target, module);
			} else if (change.kind == Kind::import_entry) {
				SFSE::log::error("The import entry for {} in {} already leads to 0x{:X} ({}), most likely another plug-in's patch; it is left as it is", a_site.what,
					a_site.module, target, module);
			} else {
				SFSE::log::error("The {} at offset {} already leads to 0x{:X} ({}), most likely another plug-in's patch; it is left as it is",
					change.kind == Kind::vtable_slot ? "vtable slot" : "patch site", a_site.offset(), target, module);
			}
		}

		// Two changes over the same bytes would each read back the other's and undo it.
		bool overlap(const Inspected& a_one, const Inspected& a_other)
		{
			return a_one.site < a_other.site + length_of(*a_other.change) && a_other.site < a_one.site + length_of(*a_one.change);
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

		// A change of the game's code of a 5- or 6-byte kind leads through the trampoline.
		bool takes_stub(const Inspected& a_site)
		{
			const auto kind = a_site.change->kind;
			return a_site.found.state == SiteState::game && (is_branch5(kind) || is_branch6(kind));
		}

		std::size_t stub_size(Kind a_kind)
		{
			return is_branch5(a_kind) ? SFSE::Trampoline::branch5_stub_size : SFSE::Trampoline::branch6_slot_size;
		}

		// The stub or pointer that the trampoline holds for the change's function; 0 when it has none yet.
		std::uint64_t stub_of(const Inspected& a_site, const SFSE::Trampoline& a_trampoline)
		{
			return is_branch5(a_site.change->kind) ? a_trampoline.branch5_stub_for(a_site.function) : a_trampoline.branch6_slot_for(a_site.function);
		}

		// What the set takes from the trampoline: a stub or pointer for each function that has
		// none yet, shared by the set's changes that lead to it.
		std::size_t stub_space(std::span<const Inspected> a_sites, const SFSE::Trampoline& a_trampoline)
		{
			std::set<std::pair<bool, std::uint64_t>> taken;
			std::size_t                              space = 0;
			for (const auto& site : a_sites) {
				if (takes_stub(site) && stub_of(site, a_trampoline) == 0 && taken.emplace(is_branch5(site.change->kind), site.function).second) {
					space += stub_size(site.change->kind);
				}
			}
			return space;
		}

		void refuse_short_trampoline(std::size_t a_space, const SFSE::Trampoline& a_trampoline, support::SourceLocation a_where)
		{
			const auto left = a_trampoline.arena_capacity() - a_trampoline.arena_used();
			if (a_space > left) {
				refuse(a_where, "Failed to handle allocation request: the changes need {} bytes of the trampoline, and {} of its {} bytes are left; reserve Patch::trampoline_size(changes) for them at load",
					a_space, left, a_trampoline.arena_capacity());
			}
		}

		// The stubs that the set makes lie in the arena's next a_space bytes, back to back, so
		// a site that reaches both ends of that space reaches its stub.
		void refuse_out_of_reach(std::span<const Inspected> a_sites, const SFSE::Trampoline& a_trampoline, std::size_t a_space, support::SourceLocation a_where)
		{
			const auto next = reinterpret_cast<std::uint64_t>(a_trampoline.arena_start()) + a_trampoline.arena_used();
			for (const auto& site : a_sites) {
				if (!takes_stub(site)) {
					continue;
				}
				const auto end = site.site + length_of(*site.change);
				const auto stub = stub_of(site, a_trampoline);
				const bool reached = stub != 0 ? SFSE::Trampoline::reaches(end, stub) :
												 SFSE::Trampoline::reaches(end, next) && SFSE::Trampoline::reaches(end, next + a_space - stub_size(site.change->kind));
				if (!reached) {
					refuse(a_where, "displacement is out of range");
				}
			}
		}

		// The trampoline's writers leave a site that cannot be made writable as it was, with an
		// error record of their own, which the read-back sees.
		std::uint32_t write(const Inspected& a_site, SFSE::Trampoline& a_trampoline)
		{
			const auto& change = *a_site.change;
			if (is_branch5(change.kind)) {
				a_trampoline.write_5branch(a_site.site, a_site.function, branch5_opcode(change.kind));
				return ERROR_SUCCESS;
			}
			if (is_branch6(change.kind)) {
				a_trampoline.write_6branch(a_site.site, a_site.function, branch6_modrm(change.kind));
				return ERROR_SUCCESS;
			}
			if (is_pointer(change.kind)) {
				return write_pointer(a_site.site, a_site.function);
			}
			return write_code(a_site.site, change.written.view());
		}

		std::vector<std::uint8_t> little_endian(std::uint64_t a_value, std::size_t a_size)
		{
			std::vector<std::uint8_t> bytes;
			for (std::size_t i = 0; i < a_size; ++i) {
				bytes.push_back(static_cast<std::uint8_t>(a_value >> (8 * i)));
			}
			return bytes;
		}

		// An instruction of a_lead and a 32-bit displacement from its end to a_target.
		std::vector<std::uint8_t> relative(std::initializer_list<std::uint8_t> a_lead, std::uint64_t a_site, std::uint64_t a_target)
		{
			std::vector<std::uint8_t> bytes{ a_lead };
			const auto                displacement = little_endian(a_target - (a_site + a_lead.size() + sizeof(std::int32_t)), sizeof(std::int32_t));
			bytes.insert(bytes.end(), displacement.begin(), displacement.end());
			return bytes;
		}

		// Exactly what a change puts at its site; a branch's leads to the stub or pointer that
		// its write made.
		std::vector<std::uint8_t> written_bytes(const Inspected& a_site, const SFSE::Trampoline& a_trampoline)
		{
			const auto kind = a_site.change->kind;
			if (is_branch5(kind)) {
				return relative({ branch5_opcode(kind) }, a_site.site, stub_of(a_site, a_trampoline));
			}
			if (is_branch6(kind)) {
				return relative({ indirect_opcode, branch6_modrm(kind) }, a_site.site, stub_of(a_site, a_trampoline));
			}
			if (is_pointer(kind)) {
				return little_endian(a_site.function, pointer_length);
			}
			const auto bytes = a_site.change->written.view();
			return { bytes.begin(), bytes.end() };
		}

		std::optional<std::uint64_t> pointer_at(std::uint64_t a_address)
		{
			const auto bytes = read_bytes(a_address, pointer_length);
			return bytes.empty() ? std::nullopt : std::optional{ pointer_value(bytes) };
		}

		// Where a site leads now, for a refusal to undo: a pointer, the slot of an indirect
		// branch, or a 5-byte call or jump; 0 for anything else.
		std::uint64_t leads_to(Kind a_kind, std::uint64_t a_site)
		{
			if (is_pointer(a_kind)) {
				return pointer_at(a_site).value_or(0);
			}
			if (is_branch6(a_kind)) {
				if (const auto slot = indirect_slot(a_site, read_bytes(a_site, branch6_length), branch6_modrm(a_kind))) {
					return pointer_at(*slot).value_or(0);
				}
			}
			const auto bytes = read_bytes(a_site, branch5_length);
			if (bytes.empty() || (bytes[0] != call_opcode && bytes[0] != jump_opcode)) {
				return 0;
			}
			std::int32_t displacement = 0;
			std::memcpy(&displacement, bytes.data() + branch_target.operand, sizeof(displacement));
			return follow(a_site, branch_target, displacement);
		}

		std::uint32_t restore(const Installed::Record& a_record)
		{
			return is_pointer(a_record.kind) ? write_pointer(a_record.site, pointer_value(a_record.original)) : write_code(a_record.site, a_record.original);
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
				const auto length = length_of(*a_site.change);
				hand_back(*a_site.change, a_site.found.target);
				const auto        error = Patch::write(a_site, a_trampoline);
				Installed::Record record{ a_site.change->kind, a_site.site, a_site.where(), { a_site.bytes.begin(), a_site.bytes.begin() + static_cast<std::ptrdiff_t>(length) },
					written_bytes(a_site, a_trampoline) };
				const auto        now = read_bytes(a_site.site, length);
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
					if (const auto error = restore(record); error != ERROR_SUCCESS) {
						refused += fmt::format("; the {} at {} could not be put back: the system refused with error 0x{:08X}", name_of(record.kind), record.where, error);
					} else {
						restored += fmt::format("{}the {} at {}", restored.empty() ? "" : ", ", name_of(record.kind), record.where);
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

		void log_outcome(const Inspected& a_site, Outcome a_outcome, const Installed::Record* a_record)
		{
			switch (a_outcome) {
			case Outcome::left_alone:
				log_left_alone(a_site);
				return;
			case Outcome::found_made:
				SFSE::log::info("The {} at {} holds this plug-in's change already", name_of(a_site.change->kind), a_site.where());
				return;
			case Outcome::made:
				break;
			}
			if (a_site.change->kind == Kind::bytes) {
				SFSE::log::info("The byte patch at {} now holds {}", a_site.where(), bytes_text(a_record->written, a_record->written.size()));
			} else {
				SFSE::log::info("The {} now leads to {}", a_site.described(), module_at(a_site.function));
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
		for (const auto& record : _records) {
			const auto now = read_bytes(record.site, record.written.size());
			if (now != record.written) {
				const auto target = leads_to(record.kind, record.site);
				refuse(a_where, "The {} at {} cannot be undone: it no longer holds this plug-in's change but {}, leading to 0x{:X} ({})", name_of(record.kind),
					record.where, bytes_text(now, record.written.size()), target, module_at(target));
			}
		}
		for (; !_records.empty(); _records.pop_back()) {
			const auto& record = _records.back();
			if (const auto error = restore(record); error != ERROR_SUCCESS) {
				refuse(a_where, "The {} at {} cannot be undone: the system refused the write with error 0x{:08X}", name_of(record.kind), record.where, error);
			}
			SFSE::log::info("The {} at {} is undone", name_of(record.kind), record.where);
		}
	}

	// Everything that can refuse the set is decided before its first write: the sites, the
	// overlaps, the trampoline's room and reach. Only the system can still refuse a write.
	Installed install(std::span<const Change> a_changes, SFSE::Trampoline& a_trampoline, support::SourceLocation a_where)
	{
		const Game             game;
		std::vector<Inspected> sites;
		for (const auto& change : a_changes) {
			sites.push_back(inspect(change, game, a_trampoline, a_where));
			if (sites.back().found.state == SiteState::unexpected) {
				refuse_unexpected(sites.back(), a_where);
			}
		}
		refuse_overlaps(sites, a_where);
		const auto space = stub_space(sites, a_trampoline);
		refuse_short_trampoline(space, a_trampoline, a_where);
		refuse_out_of_reach(sites, a_trampoline, space, a_where);

		Installed installed;
		Writes    writes{ sites.size() };
		for (const auto& site : sites) {
			installed._outcomes.push_back(outcome_of(site.found.state));
			if (site.found.state == SiteState::game) {
				writes.write(site, a_trampoline, a_where);
			} else if (site.found.state == SiteState::own && (is_branch5(site.change->kind) || is_branch6(site.change->kind))) {
				// Written again alike, through the same stub or pointer.
				(void)write(site, a_trampoline);
			}
		}
		installed._records = std::move(writes).keep();
		for (std::size_t i = 0, made = 0; i < sites.size(); ++i) {
			const auto outcome = installed._outcomes[i];
			log_outcome(sites[i], outcome, outcome == Outcome::made ? &installed._records[made++] : nullptr);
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
		if (a_change.kind == Kind::import_entry) {
			return a_change;
		}
		auto change = a_change;
		change.place = Place{ Address{ resolve(a_change.place, Game{}, a_where) } };
		return change;
	}
}
