/*
 * Turns a result code into its symbolic name and a one-line English text by searching a table
 * fixed at compile time. The lookup walks the rows in order and, on a match, copies both strings
 * into the caller's variables. The table is constant, so calls may come in any order and from
 * several threads, as long as each has its own output strings. Nothing is worked out from the bits
 * of an unknown code; it is reported as missing.
 */
#include "platform/win/dxerr.h"

namespace plat {
namespace {

// One row of the table. The braces below fill the members by position, so the order here must
// match the order there; swapping name and description would still compile, since both have the
// same type.
struct Entry {
  // Unsigned because failure codes have the top bit set: 0x80004005 fits uint32_t, but in braces
  // it would be a narrowing error for int32_t.
  uint32_t code;
  // Points at a string literal, as description does, so it stays valid for the whole run and
  // nobody frees it.
  const char* name;
  const char* description;
};

// Rows are not sorted by value: E_OUTOFMEMORY (0x8007000E) stands before E_ABORT (0x80004004), so
// a binary search would need a sort first. A new row may go anywhere, but its code must be new,
// because only the first row with a given code is found.
constexpr Entry kEntries[] = {
    {0x00000000u, "S_OK", "The operation succeeded."},
    {0x00000001u, "S_FALSE", "The operation succeeded but returned a non-standard result."},
    {0x80004001u, "E_NOTIMPL", "The function is not implemented."},
    {0x80004002u, "E_NOINTERFACE", "The requested interface is not supported."},
    {0x80004003u, "E_POINTER", "An invalid pointer was passed."},
    {0x80004005u, "E_FAIL", "An undetermined error occurred."},
    {0x8007000Eu, "E_OUTOFMEMORY", "Not enough memory to complete the call."},
    {0x80070057u, "E_INVALIDARG", "An invalid parameter was passed to the function."},
    {0x8000FFFFu, "E_UNEXPECTED", "Catastrophic failure."},
    {0x80004004u, "E_ABORT", "Operation aborted."},
    {0x80040204u, "VFW_E_ALREADY_CONNECTED", "The operation cannot be performed because the pins are already connected."},
    {0x80040209u, "VFW_E_NOT_CONNECTED", "The operation cannot be performed because the pins are not connected."},
    {0x80040216u, "VFW_E_NOT_FOUND", "An object or name was not found."},
    {0x80040218u, "VFW_E_CANNOT_RENDER", "No combination of filters could be found to render the stream."},
    {0x8004022Au, "VFW_E_TYPE_NOT_ACCEPTED", "This media type is not accepted."},
    {0x80040240u, "VFW_E_UNKNOWN_FILE_TYPE", "The media type of this file is not recognized."},
    {0x80040241u, "VFW_E_INVALID_FILE_FORMAT", "The file format is invalid."},
    {0x80040242u, "VFW_E_FILE_TOO_SHORT", "The file is shorter than its header states."},
    {0x80040265u, "VFW_E_UNSUPPORTED_STREAM", "Cannot play back the file: the format is not supported."},
    {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY", "Not enough display memory to perform the operation."},
    {0x88760818u, "D3DERR_WRONGTEXTUREFORMAT", "The pixel format of the texture surface is not valid."},
    {0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION", "The device does not support a color blending operation."},
    {0x8876081Au, "D3DERR_UNSUPPORTEDCOLORARG", "The device does not support a color argument."},
    {0x8876081Bu, "D3DERR_UNSUPPORTEDALPHAOPERATION", "The device does not support an alpha blending operation."},
    {0x8876081Cu, "D3DERR_UNSUPPORTEDALPHAARG", "The device does not support an alpha argument."},
    {0x8876081Du, "D3DERR_TOOMANYOPERATIONS", "The application requests more texture-filtering operations than the device supports."},
    {0x8876081Eu, "D3DERR_CONFLICTINGTEXTUREFILTER", "The current texture filters cannot be used together."},
    {0x8876081Fu, "D3DERR_UNSUPPORTEDFACTORVALUE", "The device does not support the specified texture factor value."},
    {0x88760821u, "D3DERR_CONFLICTINGRENDERSTATE", "The currently set render states cannot be used together."},
    {0x88760822u, "D3DERR_UNSUPPORTEDTEXTUREFILTER", "The device does not support the specified texture filter."},
    {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE", "The current textures cannot be used simultaneously."},
    {0x88760827u, "D3DERR_DRIVERINTERNALERROR", "Internal driver error."},
    {0x88760866u, "D3DERR_NOTFOUND", "The requested item was not found."},
    {0x88760867u, "D3DERR_MOREDATA", "There is more data available than the specified buffer size can hold."},
    {0x88760868u, "D3DERR_DEVICELOST", "The device has been lost."},
    {0x88760869u, "D3DERR_DEVICENOTRESET", "The device has been lost but can be reset."},
    {0x8876086Au, "D3DERR_NOTAVAILABLE", "This device does not support the queried technique."},
    {0x8876086Bu, "D3DERR_INVALIDDEVICE", "The requested device type is not valid."},
    {0x8876086Cu, "D3DERR_INVALIDCALL", "The method call is invalid."},
    {0x8876086Du, "D3DERR_DRIVERINVALIDCALL", "The driver reported an invalid call."},
    {0x88760B54u, "D3DXERR_CANNOTMODIFYINDEXBUFFER", "The index buffer cannot be modified."},
    {0x88760B55u, "D3DXERR_INVALIDMESH", "The mesh is invalid."},
    {0x88760B56u, "D3DXERR_CANNOTATTRSORT", "Attribute sort is not supported as an optimization technique."},
    {0x88760B57u, "D3DXERR_SKINNINGNOTSUPPORTED", "Skinning is not supported."},
    {0x88760B58u, "D3DXERR_TOOMANYINFLUENCES", "Too many influences specified."},
    {0x88760B59u, "D3DXERR_INVALIDDATA", "The data is invalid."},
    {0x88760B5Au, "D3DXERR_LOADEDMESHASNODATA", "The mesh has no data."},
    {0x88780032u, "DSERR_INVALIDCALL", "This function is not valid for the current state of this object."},
    {0x8878000Au, "DSERR_ALLOCATED", "The request failed because resources were already in use."},
    {0x8878001Eu, "DSERR_CONTROLUNAVAIL", "The buffer control requested is not available."},
    {0x88780046u, "DSERR_PRIOLEVELNEEDED", "A cooperative level of priority or higher is required."},
    {0x88780064u, "DSERR_BADFORMAT", "The wave format is not supported."},
    {0x88780078u, "DSERR_NODRIVER", "No sound driver is available for use."},
    {0x88780082u, "DSERR_ALREADYINITIALIZED", "The object is already initialized."},
    {0x88780096u, "DSERR_BUFFERLOST", "The buffer memory has been lost and must be restored."},
    {0x887800A0u, "DSERR_OTHERAPPHASPRIO", "Another application has a higher priority level."},
    {0x887800AAu, "DSERR_UNINITIALIZED", "The object has not been initialized."},
};

}  // namespace

// True means that the code is known, not that it stands for success: S_FALSE and E_FAIL both give
// true. On false both strings keep what they held, so a caller that reuses them must test the
// result first.
bool LookupResultText(HRESULT code, std::string& name, std::string& description) {
  for (const Entry& e : kEntries) {
    // HRESULT is signed, so E_FAIL arrives as -2147467259; the cast wraps it to 2147500037, which
    // is 0x80004005 and equals the row's code.
    if (e.code == uint32_t(code)) {
      name = e.name;
      description = e.description;
      return true;
    }
  }
  // A near miss ends here too: 0x80004006 is next to E_FAIL but has no row.
  return false;
}

}  // namespace plat
