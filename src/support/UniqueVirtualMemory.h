#pragma once

#include <cstddef>
#include <utility>

namespace support
{
	// Gives a block that the platform allocated back, whole: its reservation and every page
	// of it committed. A null block is none.
	void free_virtual_memory(void* a_block) noexcept;

	// The one owner of a block of virtual memory from the platform: gives it back once, at
	// the end of its life or when it is given another. A null block owns nothing.
	class UniqueVirtualMemory
	{
	public:
		constexpr UniqueVirtualMemory() noexcept = default;
		explicit UniqueVirtualMemory(void* a_block) noexcept :
			_block(static_cast<std::byte*>(a_block))
		{}

		UniqueVirtualMemory(UniqueVirtualMemory&& a_other) noexcept :
			_block(std::exchange(a_other._block, nullptr))
		{}

		UniqueVirtualMemory& operator=(UniqueVirtualMemory&& a_other) noexcept
		{
			reset(std::exchange(a_other._block, nullptr));
			return *this;
		}

		~UniqueVirtualMemory() { reset(); }

		[[nodiscard]] std::byte* get() const noexcept { return _block; }
		[[nodiscard]] bool       valid() const noexcept { return _block != nullptr; }

		void reset(void* a_block = nullptr) noexcept;

	private:
		std::byte* _block{ nullptr };
	};
}
