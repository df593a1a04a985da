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
	struct RealFunction
	{
		std::uint32_t start{ 0 };    // RVA of its first byte
		std::uint32_t section{ 0 };  // RVA of the executable section that holds it
		std::uint32_t section_end{ 0 };
	};

	struct RealImage
	{
		std::vector<std::uint8_t> image;
		std::vector<RealFunction> functions;

		// The bytes of the section that holds a_function.
		[[nodiscard]] std::span<const std::uint8_t> section_of(const RealFunction& a_function) const
		{
			return std::span{ image }.subspan(a_function.section, a_function.section_end - a_function.section);
		}
	};

	// The DLL at a_path; none when it cannot be read or is not a PE32+ image with an
	// exception directory.
	[[nodiscard]] std::optional<RealImage> read_real_image(const std::filesystem::path& a_path);

	// Where this machine keeps Wine's own DLLs, built for x86-64 Windows (through drive Z:
	// under Wine); the tests that read them are skipped where it has none.
	[[nodiscard]] std::filesystem::path wine_dll_folder();
}
