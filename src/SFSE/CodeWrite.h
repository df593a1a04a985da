#pragma once

#include <cstdint>
#include <span>

namespace SFSE
{
	// Rewrites 2 to 8 bytes at the start of an instruction that other threads may be
	// executing at this moment, so that none of them ever runs a mixture of old and new
	// bytes. The caller makes the memory writable first.
	//
	// Bytes that lie in one cache line are stored with a single locked 8-byte exchange
	// over a window inside that line: the instruction fetch of another processor sees
	// the line either before or after the store. Bytes that cross a cache line cannot be
	// stored at once, so the first two are turned into a jump to itself (EB FE) first,
	// which holds any arriving thread in place; then the rest is written, and last the
	// final first two bytes are stored at once, which releases those threads into the
	// new instruction. The window's other bytes are stored back as they were found.
	//
	// A processor that had fetched the first line of the old instruction just before
	// the jump went in may still fetch the second line a moment later, and would then
	// decode old and new bytes together (the stress test sees exactly this). So after
	// each of the two first steps every processor is made to serialise: on Windows with
	// FlushProcessWriteBuffers, which interrupts them all, and a fetch does not survive
	// an interrupt. Elsewhere the writer waits far longer than a fetch in flight takes.
	// The caller flushes the instruction cache over the bytes afterwards.
	void write_live_code(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes);
}
