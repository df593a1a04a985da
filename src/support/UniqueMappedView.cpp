/*
 * Unmaps the view held, if any, before storing another.
 */
#include "support/UniqueMappedView.h"

#include <windows.h>

namespace support
{
	void UniqueMappedView::reset(void* a_view) noexcept
	{
		if (_view) {
			::UnmapViewOfFile(_view);
		}
		_view = a_view;
	}
}
