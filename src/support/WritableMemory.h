#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace support
{
	// Makes the pages under a range writable for the life of the object, executable ones
	// still executable, and gives each page its own previous protection back afterwards.
	// When a page refuses, the pages changed so far get theirs back at once and nothing is
	// writable. Windows only.
	class WritablePages
	{
	public:
		WritablePages(std::uint64_t a_address, std::size_t a_size);
		~WritablePages();

		WritablePages(const WritablePages&) = delete;
		WritablePages& operator=(const WritablePages&) = delete;

		[[nodiscard]] bool writable() const noexcept { return _error == 0; }

		// The system's error code for the page that refused; 0 when none did.
		[[nodiscard]] std::uint32_t error() const noexcept { return _error; }

	private:
		struct Page
		{
			std::uint64_t start;
			std::size_t   length;
			std::uint32_t previous;
		};

		void restore() noexcept;

		std::vector<Page> _pages;
		std::uint32_t     _error{ 0 };
	};
}
