/* The layout of a win32 gauge module: four sections, the fewest that keep the code apart from
   writable data and the resources in a section of their own, so that no section is padded out
   for a few bytes of its own.
     .text   read-only and executable: the export table, the code and read-only data;
     .data   writable: the records (and anything zero-initialised), then the import table;
     .rsrc   read-only data: the resources alone, their directory at its start, as resource
             compilers write it; resource editors (the Windows resource-update API) rewrite this
             section whole and expect it to hold nothing else;
     .reloc  the base relocations, so that the module loads at any base.
   The linker sets the export and import directories only from sections of their own names, so
   each table is framed by __gauge_*_start and __gauge_*_end symbols, and set_data_directories.py
   writes them (and the resource directory, framed the same way) into the header from the link
   map; it also clears the write flag that the resource compiler's object gives .rsrc, and
   writes the checksum of the finished file. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  /* Debug records, linker directives and the compiler's ident strings are not loaded. */
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
    *(.rdata$zzz)
  }

  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    /* The linker writes the export table's inner addresses as offsets from the start of the
       section that holds it, so the table comes first. */
    __gauge_exports_start = .;
    *(.edata)
    __gauge_exports_end = .;
    . = ALIGN(4);
    /* The code alone lies between these two, so that a check of its instructions reads no data. */
    __gauge_code_start = .;
    *(.text) *(SORT(.text$*)) *(.text.*)
    __gauge_code_end = .;
    *(.rdata) *(SORT(.rdata$*))
    /* A module has no dynamic initialiser or finaliser. */
    __gauge_initialisers_start = .;
    *(.ctors) *(.ctor) *(SORT_BY_NAME(.ctors.*)) *(.dtors) *(.dtor) *(SORT_BY_NAME(.dtors.*))
    *(.CRT$*) *(.tls) *(.tls$*)
    ASSERT(. == __gauge_initialisers_start, "a gauge module has no initialisers, finalisers or thread data");
  }

  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(.data2) *(SORT(.data$*))
    *(.bss) *(COMMON)
    . = ALIGN(4);
    /* The import descriptors, closed by an empty one where there are any, then the lookup and
       address tables and the names. */
    __gauge_imports_start = .;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    . = . + ((. != __gauge_imports_start) ? 20 : 0);
    __gauge_imports_end = .;
    KEEP (SORT(*)(.idata$4))
    __gauge_import_addresses_start = .;
    KEEP (SORT(*)(.idata$5))
    __gauge_import_addresses_end = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }

  .rsrc BLOCK(__section_alignment__) :
  {
    __gauge_resources_start = .;
    KEEP (*(.rsrc)) KEEP (*(SORT(.rsrc$*)))
    __gauge_resources_end = .;
  }

  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
}
