/* Carries the module's compiled resources in a section that is neither loaded nor exported;
   the bench reads it from the file. */
.section .gauge_resources, "", @progbits
.incbin GAUGE_RESOURCE_FILE
.section .note.GNU-stack, "", @progbits
