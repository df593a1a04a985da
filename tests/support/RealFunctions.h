#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace test
{
	// A real x86-64 DLL, laid out as the loader maps it, and where its functions start, as
	// its exception directory lists them (an entry chained to another continues a function
	// and is left out): real compilers' code, for the tests of what reads and moves it.
	struct RealImage
	{
		std::vector<std::uint8_t>  image;
		std::vector<std::uint32_t> function_starts;  // RVAs, each inside an executable section
		std::vector<std::uint32_t> code_ends;        // for each start, where its executable section ends

		// The code from the function start a_index to the end of its section.
		[[nodiscard]] std::span<const std::uint8_t> code_of(std::size_t a_index) const;
	};

	// The DLL at a_path; none when it cannot be read or is not a PE32+ image with an
	// exception directory.
	[[nodiscard]] std::optional<RealImage> read_real_image(const std::filesystem::path& a_path);

	// Where this machine keeps Wine's own DLLs, built for x86-64 Windows (through drive Z:
	// under Wine); the tests that read them are skipped where it has none.
	[[nodiscard]] std::filesystem::path wine_dll_folder();
}
