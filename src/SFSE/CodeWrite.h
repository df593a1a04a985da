#pragma once

#include <cstdint>
#include <span>

namespace SFSE
{
	// Rewrites code at the start of an instruction that other threads may be executing at
	// this moment, so that none of them runs a mixture of old and new bytes. The caller
	// makes the memory writable first and flushes the instruction cache afterwards.
	//
	// Only the bytes that differ are stored: a call or jump that changes its target keeps
	// its opcode, so most rewrites touch the displacement alone.
	//
	// 1. When the bytes that differ lie in one cache line and fit in 8, one locked 8-byte
	//    exchange over a window inside that line stores them: the instruction fetch of
	//    another processor sees the line either before or after the store, and the bytes
	//    outside it are the same in the old and the new code. The window's other bytes are
	//    stored back as they were found.
	// 2. Otherwise the first two bytes of the instruction are turned into a jump to itself
	//    (EB FE), which holds any arriving thread in place; then the rest is written, and
	//    last the final first two bytes are stored at once, which releases those threads
	//    into the new code. A processor that had fetched the first line of the old code
	//    just before the jump went in may still fetch the next line a moment later, so
	//    after each of the two first steps every processor is made to serialise
	//    (Serialise.h).
	//
	// What no store can make safe: an instruction whose first byte is the last of its cache
	// line, where that byte and bytes of the next line change. Its first two bytes cannot
	// be stored at once for any thread that fetches the two lines around the store. Such
	// a change of up to 8 bytes is stored at once across the lines, the shortest exposure;
	// a longer one goes through the jump to itself as in step 2. Code is changed so only
	// where no thread runs it at that moment. A thread that is inside a run of several
	// instructions while they change is not held either.
	void write_live_code(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes);
}
