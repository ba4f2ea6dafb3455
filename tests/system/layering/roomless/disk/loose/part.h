// A header in a folder that cmake/Rooms.cmake names as no room: the layering refuses it.
#pragma once
