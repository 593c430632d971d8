// load-bitmap MODULE ID OUT: loads MODULE with the Windows loader, takes bitmap ID with
// LoadBitmap, as a host's art code would, and writes its pixels to OUT as the bitmap's width and
// height (two 32-bit little-endian words) then red, green, blue bytes, top row first. The native
// re-skin test runs it under Wine on what gauge-bench reskin wrote.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: load-bitmap MODULE ID OUT\n");
    return 2;
  }
  HMODULE module = LoadLibraryExA(argv[1], nullptr, 0);
  if (!module) {
    std::fprintf(stderr, "load-bitmap: LoadLibraryExA(%s) failed with error %lu\n", argv[1], GetLastError());
    return 1;
  }
  const unsigned id = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0));
  HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(id));
  if (!bitmap) {
    std::fprintf(stderr, "load-bitmap: LoadBitmapA(%u) failed with error %lu\n", id, GetLastError());
    return 1;
  }
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = info.bmWidth;
  request.bmiHeader.biHeight = -info.bmHeight;  // top row first
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight * 4);
  HDC dc = GetDC(nullptr);
  const int rows = GetDIBits(dc, bitmap, 0, info.bmHeight, pixels.data(), &request, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  if (rows != info.bmHeight) {
    std::fprintf(stderr, "load-bitmap: GetDIBits gave %d rows of %ld\n", rows, info.bmHeight);
    return 1;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::fprintf(stderr, "load-bitmap: cannot write %s\n", argv[3]);
    return 1;
  }
  const unsigned long size[2] = {static_cast<unsigned long>(info.bmWidth), static_cast<unsigned long>(info.bmHeight)};
  for (unsigned long word : size)
    for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>(word >> (8 * i) & 0xFF), out);
  for (size_t i = 0; i < pixels.size(); i += 4) {  // blue, green, red, unused
    std::fputc(pixels[i + 2], out);
    std::fputc(pixels[i + 1], out);
    std::fputc(pixels[i], out);
  }
  const bool written = std::fclose(out) == 0;
  DeleteObject(bitmap);
  FreeLibrary(module);
  return written ? 0 : 1;
}
