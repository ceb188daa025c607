#pragma once
// The virtual printer's driver description (a PPD file, which is what lpadmin takes). Its two
// filter lines say that the device takes PDF: a PDF document goes to the job file unchanged,
// and CUPS turns text, PostScript and images into PDF with its own filters first. "gziptoany"
// only copies (it unpacks a compressed document); without any real filter cupsd would complete
// the job without writing the file at all.

#include <string_view>

namespace bz::yazici {

inline constexpr std::string_view PDF_DRIVER_DESCRIPTION = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "BZPDF.PPD"
*Manufacturer: "Brisundal"
*Product: "(Brisundal PDF)"
*ModelName: "Brisundal PDF"
*ShortNickName: "Brisundal PDF"
*NickName: "Brisundal PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/pdf application/pdf 0 gziptoany"
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 gziptoany"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea Letter/Letter: "0 0 612 792"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
)PPD";

}  // namespace bz::yazici
