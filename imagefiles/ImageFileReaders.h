#pragma once

// Installs the GIF, BMP, Photoshop, JPEG, Targa and PICT readers in the image reader factory. The
// program and the tests call it once before loading pictures; calling it again changes nothing.
void RegisterImageFileReaders();
