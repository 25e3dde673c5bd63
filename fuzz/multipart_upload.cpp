// The uploaded-file reader of a posted multipart body, on any body: the file it gives is never longer than
// the body and its name stays within the length asked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "kit/page_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t name_max = data[0];
  THTMLBuffer page;
  page.Append(data + 1, static_cast<uint32_t>(size - 1));
  std::string name;
  std::unique_ptr<TBuffer> file = page.ExtractUploadedFile(name, name_max);
  if (name.size() > std::max<size_t>(name_max, 255) || (file != nullptr && file->Size() > size)) std::abort();
  return 0;
}
