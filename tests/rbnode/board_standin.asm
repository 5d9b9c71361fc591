; BOARD.COM: a scripted stand-in for a DOS board on COM1, for the tests of
; rbnode and RBDOOR.COM in DOSBox.  As a board does, it sets up its port,
; answers a RING once carrier can come, watches carrier, writes the drop
; file and runs the door; then it tells the caller what it got back.
;
;   BOARD DROPFILE [ROUNDS]
;
; Waits (at most two minutes) for a call on its soft modem and answers it.
; Each round: asks the caller for a line and echoes it, copies DROP.TPL to
; DROPFILE, runs RBDOOR.COM (its screen added to DOORSCR.TXT), and appends
; "round N: exit=C carrier=K" to BOARD.OUT.  With carrier gone it stops;
; after the last round it says "Back at the board (the door's exit code
; C)" and hangs up.  BOARD.OUT ends with "done", or says what went wrong.

        cpu     186
        org     100h

DIVISOR_38400   equ 3
LCR_8N1         equ 03h
LCR_DLAB        equ 80h
FCR_FIFO        equ 07h
CALL_TICKS      equ 2184        ; two minutes for a call
CARRIER_TICKS   equ 546         ; thirty seconds from ATA to carrier
LINE_TICKS      equ 1092        ; a minute for the caller's line
STACK_SIZE      equ 512

start:
        cld
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        mov     sp, stack_top           ; keep only what the program needs,
        mov     bx, stack_top + 15      ; so the door can be run
        shr     bx, 4
        mov     ah, 4Ah
        int     21h
        call    TakeArguments
        mov     ax, 2523h
        mov     dx, IgnoreBreak
        int     21h
        call    LineSetUp
        call    PortOpen
        call    AwaitCall
        jnc     .on
        mov     si, out_no_call
        jmp     Done
.on:    mov     si, text_welcome
        call    TxZ
        mov     word [round], 0
.round: inc     word [round]
        call    Round
        jc      Done                    ; si: what BOARD.OUT says
        mov     ax, [round]
        cmp     ax, [rounds]
        jb      .round
        mov     si, text_back
        call    TxZ
        mov     al, [door_code]
        xor     ah, ah
        call    TxDecimal
        mov     si, text_back_end
        call    TxZ
        call    TxDrain
        call    HangUp
        mov     si, out_done
Done:   call    OutLine
        call    PortClose
        mov     ax, 4C00h
        int     21h

IgnoreBreak:
        iret

; DROPFILE and ROUNDS from the command line.
TakeArguments:
        mov     word [rounds], 1
        mov     si, 81h
        call    .blanks
        mov     di, drop_name
.name:  lodsb
        cmp     al, ' '
        jbe     .named
        stosb
        jmp     .name
.named: dec     si
        call    .blanks
        xor     bx, bx
.digit: lodsb
        sub     al, '0'
        jb      .count
        cmp     al, 9
        ja      .count
        xor     ah, ah
        imul    bx, bx, 10
        add     bx, ax
        jmp     .digit
.count: or      bx, bx
        jz      .done
        mov     [rounds], bx
.done:  ret
.blanks:
        cmp     byte [si], ' '
        jne     .b
        inc     si
        jmp     .blanks
.b:     ret

; 38400 bit/s, 8N1, FIFO on, DTR and RTS up: the board's port set-up.
LineSetUp:
        mov     dx, [port_base]
        add     dx, UART_LCR
        mov     al, LCR_DLAB
        out     dx, al
        mov     dx, [port_base]
        mov     al, DIVISOR_38400
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        mov     dx, [port_base]
        add     dx, UART_LCR
        mov     al, LCR_8N1
        out     dx, al
        mov     dx, [port_base]
        add     dx, UART_IIR
        mov     al, FCR_FIFO
        out     dx, al
        mov     dx, [port_base]
        add     dx, UART_MCR
        mov     al, MCR_DTR_RTS
        out     dx, al
        ret

; RING, ATA, carrier.  CF set when no call came.
AwaitCall:
        call    Ticks
        mov     [since], ax
        mov     word [limit], CALL_TICKS
        mov     byte [answered], 0
.wait:  call    Carrier
        jnz     .up
        call    RxByte
        jc      .quiet
        mov     di, seen
        call    ShiftIn
        cmp     word [seen], 'RI'
        jne     .wait
        cmp     word [seen + 2], 'NG'
        jne     .wait
        cmp     byte [answered], 0
        jne     .wait
        mov     byte [answered], 1
        mov     si, text_ata
        call    TxZ
        call    Ticks
        mov     [since], ax
        mov     word [limit], CARRIER_TICKS
        jmp     .wait
.quiet: call    Expired
        jc      .none
        sti
        hlt
        jmp     .wait
.up:    call    AwaitConnectLine
        clc
        ret
.none:  stc
        ret

; The rest of the modem's CONNECT line (at most two seconds), so that what
; the board reads next is the caller's.
AwaitConnectLine:
        call    Ticks
        mov     [since], ax
        mov     word [limit], 36
        mov     byte [answered], 0      ; here: CONNECT seen
.wait:  call    RxByte
        jc      .quiet
        cmp     byte [answered], 0
        je      .find
        cmp     al, 10
        je      .done
        jmp     .wait
.find:  mov     di, seen
        call    ShiftIn
        cmp     word [seen], 'NE'
        jne     .wait
        cmp     word [seen + 2], 'CT'
        jne     .wait
        mov     byte [answered], 1
        jmp     .wait
.quiet: call    Expired
        jc      .done
        sti
        hlt
        jmp     .wait
.done:  ret

; CF set when [limit] ticks have passed since [since].
Expired:
        call    Ticks
        sub     ax, [since]
        cmp     ax, [limit]
        cmc
        ret

; One round.  CF set, with SI the line for BOARD.OUT, when it cannot go on.
Round:
        mov     si, text_prompt
        call    TxZ
        mov     ax, [round]
        call    TxDecimal
        mov     si, text_prompt_end
        call    TxZ
        call    ReadCallerLine
        jc      .gone
        mov     si, text_got
        call    TxZ
        mov     si, caller_line
        call    TxZ
        mov     si, crlf
        call    TxZ
        call    CopyDropFile
        mov     si, out_no_drop
        jc      .fail
        ; As a board leaves the port to its doors: receiving off first, so
        ; what the caller types from now on waits for the door.
        call    PortStopReceiving
        mov     si, text_running
        call    TxZ
        call    TxDrain
        call    PortClose
        call    RunDoor
        mov     si, out_no_door
        jc      .fail
        call    PortOpen
        mov     si, out_round
        call    OutText
        mov     ax, [round]
        call    OutDecimal
        mov     si, out_exit
        call    OutText
        mov     al, [door_code]
        xor     ah, ah
        call    OutDecimal
        mov     si, out_carrier_up
        call    Carrier
        jnz     .said
        mov     si, out_carrier_down
.said:  call    OutText
        call    Carrier
        jz      .dropped
        clc
        ret
.dropped:
        mov     si, out_stopped
.fail:  stc
        ret
.gone:  mov     si, out_no_line
        stc
        ret

; A line from the caller up to CR, into caller_line.  CF set when carrier
; dropped or no line came within a minute.
ReadCallerLine:
        mov     di, caller_line
        call    Ticks
        mov     [since], ax
        mov     word [limit], LINE_TICKS
.wait:  call    RxByte
        jc      .quiet
        cmp     al, 13
        je      .end
        cmp     al, ' '
        jb      .wait
        cmp     di, caller_line + 78
        jae     .wait
        stosb
        jmp     .wait
.quiet: call    Carrier
        jz      .none
        call    Expired
        jc      .none
        sti
        hlt
        jmp     .wait
.end:   xor     al, al
        stosb
        clc
        ret
.none:  stc
        ret

; DROP.TPL as DROPFILE.  CF set when it cannot be done.
CopyDropFile:
        mov     ax, 3D00h
        mov     dx, drop_template
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, DROP_MAX
        mov     dx, drop_bytes
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     cx
        popf
        jc      .done
        mov     ah, 3Ch
        push    cx
        xor     cx, cx
        mov     dx, drop_name
        int     21h
        pop     cx
        jc      .done
        mov     bx, ax
        mov     ah, 40h
        mov     dx, drop_bytes
        int     21h
        mov     ah, 3Eh
        int     21h
.done:  ret

; RBDOOR.COM with its standard output in DOORSCR.TXT; door_code its exit
; code.  CF set when DOS could not run it.
RunDoor:
        mov     dx, screen_file
        call    OpenToAppend
        jc      .done
        mov     [screen_handle], ax
        mov     ah, 45h                 ; keep the old standard output
        mov     bx, 1
        int     21h
        mov     [saved_out], ax
        mov     ah, 46h
        mov     bx, [screen_handle]
        mov     cx, 1
        int     21h
        mov     [exec_block + 4], cs
        mov     [exec_block + 8], cs
        mov     [exec_block + 12], cs
        mov     [saved_sp], sp
        mov     ax, 4B00h
        mov     dx, door_program
        mov     bx, exec_block
        int     21h
        cli
        mov     bx, cs
        mov     ds, bx
        mov     es, bx
        mov     ss, bx
        mov     sp, [saved_sp]
        sti
        pushf
        mov     ah, 46h                 ; standard output back
        mov     bx, [saved_out]
        mov     cx, 1
        int     21h
        mov     ah, 3Eh
        mov     bx, [saved_out]
        int     21h
        mov     ah, 3Eh
        mov     bx, [screen_handle]
        int     21h
        popf
        jc      .done
        mov     ah, 4Dh
        int     21h
        mov     [door_code], al
        clc
.done:  ret

; Drops DTR for a second: the soft modem hangs up.
HangUp:
        mov     dx, [port_base]
        add     dx, UART_MCR
        in      al, dx
        and     al, ~1
        out     dx, al
        mov     cx, 18
        call    WaitTicks
        mov     dx, [port_base]
        add     dx, UART_MCR
        in      al, dx
        or      al, 1
        out     dx, al
        ret

; ---- to the caller and to BOARD.OUT -----------------------------------------------
TxZ:    lodsb                           ; the zero-ended text at SI
        or      al, al
        jz      .done
        call    TxByte
        jmp     TxZ
.done:  ret

TxDecimal:                              ; AX
        mov     di, number
        call    Decimal
        mov     si, number
        jmp     TxZ

; AX in decimal at DI, zero-ended.
Decimal:
        mov     bx, 10
        xor     cx, cx
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .div
.put:   pop     ax
        add     al, '0'
        stosb
        loop    .put
        xor     al, al
        stosb
        ret

OutDecimal:
        mov     di, number
        call    Decimal
        mov     si, number
        jmp     OutText

; The file named at DX opened for writing at its end, made when missing:
; AX the handle, CF set when neither works.
OpenToAppend:
        mov     ax, 3D01h
        int     21h
        jnc     .open
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      .done
.open:  push    ax
        mov     bx, ax
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        int     21h
        pop     ax
        clc
.done:  ret

; Appends the zero-ended text at SI to BOARD.OUT.
OutText:
        push    si
        mov     dx, out_file
        call    OpenToAppend
        jc      .fail
        mov     bx, ax
        pop     si
        push    si
        mov     di, si
        xor     al, al
        mov     cx, 0FFFFh
        repne   scasb
        not     cx
        dec     cx
        mov     dx, si
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.fail:  pop     si
        ret

OutLine:                                ; the text at SI and a line end
        call    OutText
        mov     si, crlf
        jmp     OutText

%include "uart.inc"
%include "dosio.inc"

port_base       dw 3F8h
port_irq        db 4
drop_template   db "DROP.TPL", 0
screen_file     db "DOORSCR.TXT", 0
out_file        db "BOARD.OUT", 0
door_program    db "RBDOOR.COM", 0
door_tail       db 0, 13
exec_block      dw 0, door_tail, 0, fcb, 0, fcb, 0
fcb             times 16 db 0
text_ata        db "ATA", 13, 0
text_welcome    db "Welcome to the stand-in board", 13, 10, 0
text_prompt     db "Board round ", 0
text_prompt_end db ": type a line", 13, 10, 0
text_got        db "Board got: ", 0
text_running    db "Board: running the door", 13, 10, 0
text_back       db "Back at the board (the door's exit code ", 0
text_back_end   db ")", 13, 10, 0
crlf            db 13, 10, 0
out_round       db "round ", 0
out_exit        db ": exit=", 0
out_carrier_up  db " carrier=1", 13, 10, 0
out_carrier_down db " carrier=0", 13, 10, 0
out_done        db "done", 0
out_no_call     db "no call", 0
out_no_line     db "no line from the caller", 0
out_no_drop     db "cannot write the drop file", 0
out_no_door     db "cannot run RBDOOR.COM", 0
out_stopped     db "carrier gone", 0
DROP_MAX        equ 2048

section .bss
bss_start:
rounds          resw 1
round           resw 1
since           resw 1
limit           resw 1
answered        resb 1
seen            resb 4
door_code       resb 1
saved_out       resw 1
screen_handle   resw 1
saved_sp        resw 1
number          resb 8
drop_name       resb 64
caller_line     resb 80
drop_bytes      resb DROP_MAX
char_out        resb 1
                PORT_STATE
bss_end:
                resb STACK_SIZE
stack_top:
