#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace REL
{
	class Module;
}

namespace SFSE
{
	// A small arena of executable memory within reach (±2 GiB) of the game's code, and
	// the writers that point a 5-byte call or branch in the game at a stub in it. Not
	// locked: used from one thread at a time.
	class Trampoline
	{
	public:
		using deallocator_t = std::function<void(void*, std::size_t)>;

		// What one destination of write_5branch takes from the arena.
		static constexpr std::size_t branch5_stub_size = 14;
		// What one destination of write_6branch takes from the arena: the pointer it jumps through.
		static constexpr std::size_t branch6_slot_size = 8;

		explicit Trampoline(std::string a_name);
		~Trampoline();

		Trampoline(const Trampoline&) = delete;
		Trampoline& operator=(const Trampoline&) = delete;

		// Commits an arena near the end of the module's code (the game's when none is
		// given) and takes it over; refused (support::Error) when that fails.
		void create(std::size_t a_size, const REL::Module* a_module = nullptr);

		// Commits a_size bytes of read-write-execute memory within ±2 GiB of a_origin,
		// at the lowest free address on the allocation granularity; null when none is found.
		[[nodiscard]] static void* do_create(std::size_t a_size, std::uint64_t a_origin);

		// Fills the block with 0xCC and takes it over as the arena, after giving the
		// previous one back. An empty deallocator means the block is never given back.
		void adopt_arena(void* a_block, std::size_t a_size, deallocator_t a_deallocator);

		// Gives the arena back through the deallocator and forgets every stub.
		void reset();

		// The next a_size bytes of the arena; refused when they do not fit.
		[[nodiscard]] std::byte* do_allocate(std::size_t a_size);

		// Logs the usage line at debug level.
		void log_stats() const;

		// Writes a_opcode and a 32-bit displacement at a_src, reaching a_dst through a
		// 14-byte absolute jump in the arena, one per destination. Overwrites whatever is
		// there: checking the site is the caller's (see CallSite.h). A site that cannot be
		// made writable is left unchanged, with an error record.
		void write_5branch(std::uint64_t a_src, std::uint64_t a_dst, std::uint8_t a_opcode);

		// write_5branch with a call; returns what the call at a_src reached before.
		std::uint64_t write_5call(std::uint64_t a_src, std::uint64_t a_dst);

		// Writes FF a_opcode and a 32-bit displacement at a_src: an indirect call (0x15)
		// or jump (0x25) through an 8-byte slot in the arena that holds a_dst, one per
		// destination.
		void write_6branch(std::uint64_t a_src, std::uint64_t a_dst, std::uint8_t a_opcode);

		// Whether the signed 32-bit displacement of an instruction that ends at a_end reaches
		// a_target, as the writers' displacement to a stub or pointer must.
		[[nodiscard]] static constexpr bool reaches(std::uint64_t a_end, std::uint64_t a_target) noexcept
		{
			const auto displacement = static_cast<std::int64_t>(a_target - a_end);
			return displacement >= std::numeric_limits<std::int32_t>::min() && displacement <= std::numeric_limits<std::int32_t>::max();
		}

		// The stub that write_5branch made for a_dst; 0 when there is none yet.
		[[nodiscard]] std::uint64_t branch5_stub_for(std::uint64_t a_dst) const noexcept;

		// The pointer slot that write_6branch made for a_dst; 0 when there is none yet.
		[[nodiscard]] std::uint64_t branch6_slot_for(std::uint64_t a_dst) const noexcept;

		[[nodiscard]] const std::byte* arena_start() const noexcept { return _arena; }
		[[nodiscard]] std::size_t      arena_capacity() const noexcept { return _capacity; }
		[[nodiscard]] std::size_t      arena_used() const noexcept { return _used; }

	private:
		using stub_map = std::map<std::uint64_t, std::byte*>;

		std::byte* stub_for(stub_map& a_stubs, std::uint64_t a_dst, std::size_t a_size);

		stub_map      _branch5_stubs;
		stub_map      _branch6_stubs;
		std::string   _name;
		deallocator_t _deallocator;
		std::byte*    _arena{ nullptr };
		std::size_t   _capacity{ 0 };
		std::size_t   _used{ 0 };
	};

	// The process-wide "Default Trampoline", made on first use and destroyed at exit.
	[[nodiscard]] Trampoline& trampoline_instance();
}
