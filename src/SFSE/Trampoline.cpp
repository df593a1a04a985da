/*
 * Redirects calls and jumps in live code to targets at any distance, although the patched
 * instruction holds only a signed 32-bit displacement. create searches for free memory near the
 * end of a module's code, and adopt_arena takes the block over. The write functions then carve a
 * stub or slot for a destination out of that arena, fill it, and only afterwards rewrite the site
 * to lead there. Allocation throws until an arena is adopted. Patched sites go on using the arena,
 * so it has to outlive their last execution.
 */
#include "SFSE/Trampoline.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include "REL/Module.h"
#include "SFSE/CallSite.h"
#include "SFSE/CodeWrite.h"
#include "SFSE/TrampolineSearch.h"
#include "SFSE/Logger.h"
#include "support/Error.h"
#include "support/UniqueVirtualMemory.h"
#include "support/WritableMemory.h"

namespace SFSE
{
	namespace
	{
		// What a signed 32-bit displacement reaches on either side.
		constexpr std::uint64_t reach = 0x80000000;
		// Adding reach to this origin gives exactly the largest 64-bit value. From here on
		// search_bounds uses that maximum directly, since the sum would wrap for any higher
		// origin.
		constexpr std::uint64_t first_unbounded_origin = 0xFFFFFFFF7FFFFFFF;

		// The breakpoint instruction, so that a stray jump into unused arena space traps at once.
		constexpr auto         fill_byte = std::byte{ 0xCC };
		constexpr std::uint8_t indirect_opcode = 0xFF;

		// FF 25 00000000: jump through the 8 bytes that follow.
		constexpr std::array<std::uint8_t, 6> absolute_jump{ 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00 };
		constexpr std::size_t                 slot_size = Trampoline::branch6_slot_size;
		static_assert(Trampoline::branch5_stub_size == absolute_jump.size() + sizeof(std::uint64_t));

		using branch5_t = std::array<std::uint8_t, 5>;
		using branch6_t = std::array<std::uint8_t, 6>;

		std::uint64_t round_up(std::uint64_t a_value, std::uint64_t a_granularity)
		{
			// A multiple stays as it is; 0x12345 with a granularity of 0x10000 becomes 0x20000.
			return (a_value + a_granularity - 1) / a_granularity * a_granularity;
		}

		std::uint64_t round_down(std::uint64_t a_value, std::uint64_t a_granularity)
		{
			return a_value / a_granularity * a_granularity;
		}

		std::uint64_t allocation_granularity()
		{
			SYSTEM_INFO info{};
			::GetSystemInfo(&info);
			return info.dwAllocationGranularity;
		}

		std::uint64_t address_of(const void* a_pointer)
		{
			return reinterpret_cast<std::uint64_t>(a_pointer);
		}

		// Commits the start of a free region when a large enough aligned stretch begins
		// in it. Never at address 0: the platform would read that as "anywhere".
		void* try_commit(const MEMORY_BASIC_INFORMATION& a_region, std::size_t a_size, std::uint64_t a_granularity)
		{
			const auto next = address_of(a_region.BaseAddress) + a_region.RegionSize;
			const auto candidate = std::max(round_up(address_of(a_region.BaseAddress), a_granularity), a_granularity);
			// The first test guards the unsigned subtraction in the second, which would wrap. With
			// a granularity of 0x10000, a free region from 0x341000 to 0x361000 gives the
			// candidate 0x350000 and room for 0x11000 bytes.
			if (candidate >= next || next - candidate < a_size) {
				return nullptr;
			}
			const auto block = ::VirtualAlloc(reinterpret_cast<void*>(candidate), a_size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
			if (!block) {
				const auto code = ::GetLastError();
				log::emit(log::level::warning, "VirtualAlloc failed with code: 0x{:08X}", code);
			}
			return block;
		}

		// The displacement from the end of an instruction to its target; refused, in the
		// name of the calling writer, when a signed 32-bit value cannot hold it.
		std::int32_t checked_displacement(std::uint64_t a_end, std::uint64_t a_target, support::SourceLocation a_where = std::source_location::current())
		{
			if (!Trampoline::reaches(a_end, a_target)) {
				throw support::Error("displacement is out of range", a_where);
			}
			// The unsigned difference wraps for a target below the instruction and the signed
			// conversion turns it back: end 0x1000 and target 0xF00 give -0x100.
			return static_cast<std::int32_t>(static_cast<std::int64_t>(a_target - a_end));
		}

		// An instruction: its leading bytes, then the displacement, little-endian.
		template <class Bytes>
		Bytes encode(std::initializer_list<std::uint8_t> a_lead, std::int32_t a_displacement)
		{
			Bytes bytes{};
			std::copy(a_lead.begin(), a_lead.end(), bytes.begin());
			// The lead and the four displacement bytes must fill Bytes exactly: one and four for
			// branch5_t, two and four for branch6_t.
			std::memcpy(bytes.data() + a_lead.size(), &a_displacement, sizeof(a_displacement));
			return bytes;
		}

		// Other processors may hold the old bytes in their instruction caches.
		void flush_code(std::uint64_t a_address, std::size_t a_size)
		{
			::FlushInstructionCache(::GetCurrentProcess(), reinterpret_cast<const void*>(a_address), a_size);
		}

		void write_jump_stub(std::byte* a_stub, std::uint64_t a_dst)
		{
			std::memcpy(a_stub, absolute_jump.data(), absolute_jump.size());
			std::memcpy(a_stub + absolute_jump.size(), &a_dst, sizeof(a_dst));
			flush_code(address_of(a_stub), Trampoline::branch5_stub_size);
		}

		// A site that cannot be made writable stays as it is, and the log says so.
		template <class Bytes>
		void write_site(std::uint64_t a_src, const Bytes& a_bytes)
		{
			const support::WritablePages code{ a_src, a_bytes.size() };
			if (!code.writable()) {
				log::emit(log::level::error, "Failed to make the code at 0x{:X} writable, VirtualProtect error 0x{:08X}; it stays unchanged", a_src, code.error());
				return;
			}
			write_live_code(a_src, a_bytes);
			flush_code(a_src, a_bytes.size());
		}
	}

	namespace detail
	{
		// With a granularity of 0x10000, the origin 0x140001234 gives 0xC0010000 to 0x1C0000000.
		// An origin below reach starts at 0 instead of wrapping.
		SearchBounds search_bounds(std::uint64_t a_origin, std::uint64_t a_granularity) noexcept
		{
			const auto lower = a_origin >= reach ? round_up(a_origin - reach, a_granularity) : 0;
			const auto upper = a_origin < first_unbounded_origin ? round_down(a_origin + reach, a_granularity) : std::numeric_limits<std::uint64_t>::max();
			return { lower, upper };
		}
	}

	Trampoline::Trampoline(std::string a_name) :
		_name(std::move(a_name))
	{}

	Trampoline::~Trampoline()
	{
		reset();
	}

	void Trampoline::create(std::size_t a_size, const REL::Module* a_module)
	{
		if (a_size == 0) {
			throw support::Error("cannot create a trampoline with a zero size");
		}
		const auto& module = a_module ? *a_module : REL::game_module();
		const auto& code = module.segment(REL::SegmentKind::text_exec);
		// The bounds are measured from the end of the code, not from the sites patched later, so
		// checked_displacement still has to test each site.
		const auto  block = do_create(a_size, code.address + code.size);
		if (!block) {
			throw support::Error("failed to create trampoline");
		}
		adopt_arena(block, a_size, [](void* a_block, std::size_t) { support::free_virtual_memory(a_block); });
	}

	// Walks the address space upwards region by region and takes the first free one that yields a
	// block. A free region that is too small, or that the platform refuses, does not end the walk;
	// a failed query does.
	void* Trampoline::do_create(std::size_t a_size, std::uint64_t a_origin)
	{
		const auto granularity = allocation_granularity();
		const auto bounds = detail::search_bounds(a_origin, granularity);
		auto       address = bounds.lower;
		do {
			MEMORY_BASIC_INFORMATION region{};
			if (::VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof(region)) == 0) {
				const auto code = ::GetLastError();
				log::emit(log::level::error, "VirtualQuery failed with code: 0x{:08X}", code);
				return nullptr;
			}
			if (region.State == MEM_FREE) {
				if (const auto block = try_commit(region, a_size, granularity)) {
					return block;
				}
			}
			address = address_of(region.BaseAddress) + region.RegionSize;
		} while (address < bounds.upper);
		return nullptr;
	}

	// The previous arena is released and its stubs are forgotten before the new one is recorded.
	// a_deallocator later receives the block with its full size.
	void Trampoline::adopt_arena(void* a_block, std::size_t a_size, deallocator_t a_deallocator)
	{
		if (a_block) {
			std::memset(a_block, std::to_integer<int>(fill_byte), a_size);
		}
		reset();
		_deallocator = std::move(a_deallocator);
		_arena = static_cast<std::byte*>(a_block);
		_capacity = a_size;
		_used = 0;
		log_stats();
	}

	// Without a deallocator the block is left to whoever supplied it. The maps are cleared because
	// they point into the arena, and the null arena makes a second call release nothing.
	void Trampoline::reset()
	{
		if (_arena && _deallocator) {
			_deallocator(_arena, _capacity);
		}
		_branch5_stubs.clear();
		_branch6_stubs.clear();
		_arena = nullptr;
		_capacity = 0;
		_used = 0;
	}

	std::byte* Trampoline::do_allocate(std::size_t a_size)
	{
		// Comparing with what is left avoids a sum that could overflow. With 56 of 64 bytes used,
		// a 14-byte stub is refused but an 8-byte slot still fits. A refusal changes nothing.
		if (_capacity - _used < a_size) {
			throw support::Error("Failed to handle allocation request");
		}
		const auto result = _arena + _used;
		_used += a_size;
		log_stats();
		return result;
	}

	void Trampoline::log_stats() const
	{
		const auto percentage = static_cast<double>(_used) / static_cast<double>(_capacity) * 100.0;
		log::emit(log::level::debug, "{} => {}B / {}B ({:05.2f}%)", _name, _used, _capacity, percentage);
	}

	// A lookup that allocates nothing; 0 means that no stub exists for a_dst yet.
	std::uint64_t Trampoline::branch5_stub_for(std::uint64_t a_dst) const noexcept
	{
		const auto found = _branch5_stubs.find(a_dst);
		return found == _branch5_stubs.end() ? 0 : address_of(found->second);
	}

	// Slots have a map of their own because they hold a bare address, while a branch5 stub holds
	// code that can be jumped to.
	std::uint64_t Trampoline::branch6_slot_for(std::uint64_t a_dst) const noexcept
	{
		const auto found = _branch6_stubs.find(a_dst);
		return found == _branch6_stubs.end() ? 0 : address_of(found->second);
	}

	// Sites with the same destination share one entry, so only the first uses up arena space. Each
	// map must be used with a single a_size, as a found entry is returned without checking its
	// size.
	std::byte* Trampoline::stub_for(stub_map& a_stubs, std::uint64_t a_dst, std::size_t a_size)
	{
		if (const auto found = a_stubs.find(a_dst); found != a_stubs.end()) {
			return found->second;
		}
		const auto stub = do_allocate(a_size);
		a_stubs.emplace(a_dst, stub);
		return stub;
	}

	// The site reaches the stub, and the stub jumps to a_dst. A site at 0x140001000 with its stub
	// at 0x13FFF0000 gets the displacement -0x11005, counted from the instruction's end at
	// 0x140001005.
	void Trampoline::write_5branch(std::uint64_t a_src, std::uint64_t a_dst, std::uint8_t a_opcode)
	{
		const auto stub = stub_for(_branch5_stubs, a_dst, branch5_stub_size);
		const auto displacement = checked_displacement(a_src + std::tuple_size_v<branch5_t>, address_of(stub));
		// Needed for a found stub too: if checked_displacement refused the first site, the stub is
		// already in the map but was never filled.
		write_jump_stub(stub, a_dst);
		write_site(a_src, encode<branch5_t>({ a_opcode }, displacement));
	}

	// The site must already hold a five-byte relative call, whose target is read before the bytes
	// are replaced. At 0x1000 a displacement of 0x20 gives 0x1025. The old target is returned even
	// when write_site could not change the site.
	std::uint64_t Trampoline::write_5call(std::uint64_t a_src, std::uint64_t a_dst)
	{
		std::int32_t displacement = 0;
		std::memcpy(&displacement, reinterpret_cast<const void*>(a_src + 1), sizeof(displacement));
		const auto previous = a_src + std::tuple_size_v<branch5_t> + static_cast<std::uint64_t>(static_cast<std::int64_t>(displacement));
		write_5branch(a_src, a_dst, call_opcode);
		return previous;
	}

	// The instruction reads its target from the slot through memory, so the slot holds only the
	// eight address bytes and no jump.
	void Trampoline::write_6branch(std::uint64_t a_src, std::uint64_t a_dst, std::uint8_t a_opcode)
	{
		const auto slot = stub_for(_branch6_stubs, a_dst, slot_size);
		const auto displacement = checked_displacement(a_src + std::tuple_size_v<branch6_t>, address_of(slot));
		std::memcpy(slot, &a_dst, sizeof(a_dst));
		flush_code(address_of(slot), slot_size);
		write_site(a_src, encode<branch6_t>({ indirect_opcode, a_opcode }, displacement));
	}

	Trampoline& trampoline_instance()
	{
		// Constructed on the first call and without an arena, so create or adopt_arena has to come
		// before any branch is written through it.
		static Trampoline instance{ "Default Trampoline" };
		return instance;
	}
}
