/*
 * Writes a Bitmap's pixels to a PNG file and reads a PNG back into a Bitmap through the system
 * imaging component. Each entry point opens COM for its own span and gets a factory, then chains
 * the objects: stream, encoder, frame to write; decoder, frame, converter to read. The first
 * failing call ends it with false or an empty Bitmap. Files are written opaque, and alpha is
 * cleared when read back.
 */
#include "uikit/win32/png_file.h"

#include <objbase.h>
#include <wincodec.h>

#include <vector>

#include "uikit/win32/surface_private.h"

namespace uikit {
namespace {

// Releases a COM interface at the end of a scope.
template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  ~Com() {
    if (p) p->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  // Lets `&com` be passed where an API writes an interface pointer.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// COM on the calling thread, for as long as the call needs it; a thread that runs COM in the
// other apartment model already has it.
struct ComScope {
  // S_FALSE counts as success and is balanced by CoUninitialize; a thread already in the other
  // model fails here and is left alone.
  HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComScope() {
    if (SUCCEEDED(result)) ::CoUninitialize();
  }
};

bool Factory(Com<IWICImagingFactory>& factory) {
  return SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&factory)));
}

bool EncodeFrame(IWICBitmapEncoder* encoder, const Bitmap::Impl& pixels) {
  Com<IWICBitmapFrameEncode> frame;
  if (FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr))) return false;
  if (FAILED(frame->SetSize(pixels.width, pixels.height))) return false;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // The encoder may change the format to one it supports; any other is refused.
  if (FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat32bppBGRA) return false;
  // Our pixels carry no alpha: the file's is opaque everywhere.
  std::vector<std::uint32_t> opaque(pixels.bits, pixels.bits + static_cast<std::size_t>(pixels.width) * pixels.height);
  // 0x00336699 becomes 0xFF336699.
  for (std::uint32_t& p : opaque) p |= 0xFF000000u;
  // A 100-pixel row is 400 bytes, the buffer 400 × height.
  const UINT stride = static_cast<UINT>(pixels.width) * 4;
  if (FAILED(frame->WritePixels(pixels.height, stride, stride * pixels.height, reinterpret_cast<BYTE*>(opaque.data()))))
    return false;
  return SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace

bool WritePngFile(const Bitmap::Impl& pixels, const std::filesystem::path& path) {
  // Declared before the COM holders so it is destroyed after them, once every interface is
  // released.
  ComScope com;
  Com<IWICImagingFactory> factory;
  Com<IWICStream> stream;
  Com<IWICBitmapEncoder> encoder;
  if (!Factory(factory) || FAILED(factory->CreateStream(&stream))) return false;
  if (FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE))) return false;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder))) return false;
  if (FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache))) return false;
  return EncodeFrame(encoder.p, pixels);
}

Bitmap ReadPngFile(const std::filesystem::path& path) {
  ComScope com;
  Com<IWICImagingFactory> factory;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICFormatConverter> converter;
  if (!Factory(factory)) return {};
  if (FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                &decoder)))
    return {};
  if (FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter))) return {};
  // 32bppBGR gives four bytes per pixel, blue first, matching the 0x00RRGGBB words.
  if (FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)))
    return {};
  UINT width = 0, height = 0;
  if (FAILED(converter->GetSize(&width, &height))) return {};
  Bitmap b = Bitmap::Create(static_cast<int>(width), static_cast<int>(height));
  // A bitmap the system could not make is handed back empty as it is.
  if (b.IsEmpty()) return b;
  const UINT stride = width * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, reinterpret_cast<BYTE*>(b.impl()->bits))))
    return {};
  // The fourth byte is undefined in this format; clearing it keeps the 0x00RRGGBB rule.
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) b.impl()->bits[i] &= 0x00FFFFFFu;
  return b;
}

}  // namespace uikit
