" lumo command files
autocmd BufRead,BufNewFile *.lmo setfiletype lumo
