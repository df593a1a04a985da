/*
 * Registers a messaging listener under this plug-in's own handle and logs a refusal with the
 * sender's name before returning the result.
 */
#include "SFSE/Interfaces.h"

#include "SFSE/API.h"
#include "SFSE/Logger.h"

namespace SFSE
{
	bool MessagingInterface::RegisterListener(const char* a_sender, EventCallback* a_listener) const
	{
		const bool registered = register_listener(plugin_handle(), a_sender, a_listener);
		if (!registered) {
			log::emit(log::level::error, "Failed to register messaging listener for {}", a_sender);
		}
		return registered;
	}
}
