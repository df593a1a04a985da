// An empty library named like the Steam client's: its presence in the process is what
// marks the Steam build of the game.
