#include "support/OwnImage.h"

#include <windows.h>

// The linker places this symbol at the start of every image it builds.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace support
{
	void* own_image_base() noexcept
	{
		return &__ImageBase;
	}
}
