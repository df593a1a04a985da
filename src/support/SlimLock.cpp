#include "support/SlimLock.h"

#include <windows.h>

namespace support
{
	namespace
	{
		static_assert(sizeof(SRWLOCK) == sizeof(void*) && SRWLOCK{ SRWLOCK_INIT }.Ptr == nullptr);

		PSRWLOCK as_platform_lock(void** a_state) noexcept
		{
			return reinterpret_cast<PSRWLOCK>(a_state);
		}
	}

	void SlimLock::lock() noexcept
	{
		::AcquireSRWLockExclusive(as_platform_lock(&_state));
	}

	void SlimLock::unlock() noexcept
	{
		::ReleaseSRWLockExclusive(as_platform_lock(&_state));
	}
}
